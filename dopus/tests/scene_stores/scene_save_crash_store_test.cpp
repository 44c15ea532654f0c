// A program that saves and autosaves one scene in a loop is killed at
// random moments: every scene file and autosave it leaves reads whole, and
// no temporary a day old outlives the next write.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "tarnwick/composition/scene_files/autosave.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "test_support.h"

using namespace tarnwick::dopus;
namespace fs = std::filesystem;

namespace {

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(std::wstring(path, n)).parent_path();
}

void expect_whole(const fs::path& file) {
    const SceneFileLoad load = open_scene_file(file.wstring());
    ASSERT_TRUE(load.ok) << file.string() << ": " << load.error;
    EXPECT_EQ(load.state.objects.size(), 40u) << file.string();
    ASSERT_EQ(load.state.sources.size(), 1u) << file.string();
    EXPECT_EQ(load.state.objects.back().name, "robot 39") << file.string();
}

size_t temporaries_in(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".part") ++n;
    return n;
}

}  // namespace

TEST(SceneSaveCrash, KilledWritesLeaveWholeFilesAndNoTemporaries) {
    tw_test::TempDir dir;
    fs::create_directories(dir / "autosave");
    std::mt19937 random(20310704);
    std::uniform_int_distribution<int> wait_ms(1, 60);
    int rounds_with_files = 0;
    for (int kill = 0; kill < 100; ++kill) {
        // The kill's moment counts from the peer's first round, not from its
        // start, which takes long on a loaded machine.
        const std::wstring event_name = L"Local\\tw-scene-save-peer-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                        std::to_wstring(kill);
        const HANDLE started = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
        ASSERT_NE(started, nullptr);
        std::wstring command = L"\"" + (own_folder() / "scene_save_peer.exe").wstring() + L"\" \"" + dir.path().wstring() +
                               L"\" " + event_name;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                   &process))
            << GetLastError();
        EXPECT_EQ(WaitForSingleObject(started, 30000), WAIT_OBJECT_0) << "the peer never started its rounds";
        CloseHandle(started);
        Sleep(DWORD(wait_ms(random) + (kill % 10 == 0 ? 150 : 0)));
        TerminateProcess(process.hProcess, 9);
        WaitForSingleObject(process.hProcess, 10000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        SCOPED_TRACE(kill);
        for (const fs::path& folder : {dir.path(), dir / "autosave"})
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().extension() == ".twscene") expect_whole(e.path());
        if (fs::exists(dir / "room.twscene")) ++rounds_with_files;
        // Eight are kept; a kill between an autosave's write and the pruning
        // that follows it leaves a ninth, which the next write prunes.
        EXPECT_LE(list_autosaves_in((dir / "autosave").wstring()).size(), 9u);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(rounds_with_files, 50) << "the peer hardly ever got to write";

    // What the killed writes left stays while another writer might own it;
    // once a day old, one more write of each kind removes it.
    for (const fs::path& folder : {dir.path(), dir / "autosave"})
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".part")
                fs::last_write_time(e.path(), fs::file_time_type::clock::now() - std::chrono::hours(25));
    SceneState state;
    ASSERT_TRUE(save_scene_file((dir / "room.twscene").wstring(), state, {}));
    EXPECT_EQ(temporaries_in(dir.path()), 0u);
    ASSERT_FALSE(write_autosave_in((dir / "autosave").wstring(), state, L"room.twscene", 1'900'000'000).empty());
    EXPECT_EQ(temporaries_in(dir / "autosave"), 0u);
    EXPECT_LE(list_autosaves_in((dir / "autosave").wstring()).size(), 8u);
}
