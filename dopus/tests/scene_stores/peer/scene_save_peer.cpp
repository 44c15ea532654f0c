// scene_save_peer FOLDER [EVENT]: saves one scene to FOLDER\room.twscene and
// autosaves it into FOLDER\autosave, over and over, until it is killed. Each
// round's scene has 40 objects whose exposure is the round number, so a
// reader can tell a whole file from a torn one. The named event EVENT, when
// given, is set as the first round starts.
#include <windows.h>

#include <string>

#include "tarnwick/composition/scene_files/autosave.h"
#include "tarnwick/composition/scene_files/scene_file.h"

using namespace tarnwick::dopus;

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring folder = argv[1];
    SceneState state;
    state.sources = {{"C:\\models\\robot.stl", 1, 2}};
    state.objects.resize(40);
    for (size_t i = 0; i < state.objects.size(); ++i) {
        state.objects[i].src = 0;
        state.objects[i].name = "robot " + std::to_string(i);
    }
    if (argc >= 3) {
        if (HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2])) {
            SetEvent(started);
            CloseHandle(started);
        }
    }
    for (int64_t round = 1;; ++round) {
        state.exposure_ev = float(round % 1000);
        save_scene_file(folder + L"\\room.twscene", state, SceneExtras{});
        // A new minute every few rounds, so the folder keeps pruning.
        write_autosave_in(folder + L"\\autosave", state, L"room.twscene", 1'900'000'000 + 60 * (round / 3));
    }
}
