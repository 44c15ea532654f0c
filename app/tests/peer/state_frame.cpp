// The stand-alone program's frame with an in-process reader of its viewer's
// state, for the tests that drive the window with the real X keyboard and
// pointer (xdotool) and need to know what the window holds:
//
//   state_frame FILE STATE [--size WxH]
//
// opens FILE in the program's frame (with the program's host installed,
// at the screen's top left, WxH client pixels, 480x480 by default) and,
// every 100 ms, reads the viewer's state record with the state query and
// replaces STATE with one line:
//
//   objects N composing C history H picked P model M
//
// Ends when the frame is closed or after 240 s.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <span>
#include <string>
#include <string_view>

#include "app_host/app_host.h"
#include "app_window/frame_window.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::app;
namespace f = dopus::state_record;

std::wstring g_state_path;
HWND g_viewer = nullptr;

void write_state() {
    dopus::ViewerStateRecord r = dopus::blank_state_record();
    if (dopus::send_viewer_request(g_viewer, dopus::kStateQueryMessage, 0, &r) != 1) return;
    char line[160];
    std::snprintf(line, sizeof(line), "objects %d composing %d history %d picked %d model %d\n",
                  dopus::state_field<int32_t>(r, f::kSceneObjects), dopus::state_field<int32_t>(r, f::kComposing),
                  dopus::state_field<int32_t>(r, f::kHistoryDepth),
                  dopus::state_field<int32_t>(r, f::kPickedObjectIndex), dopus::state_field<int32_t>(r, f::kModelShown));
    const std::string_view text(line);
    dopus::write_file_atomic(g_state_path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: state_frame FILE STATE [--size WxH]\n", stderr);
        return 2;
    }
    FrameOptions options;
    options.width = options.height = 480;
    if (argc >= 5 && std::wcscmp(argv[3], L"--size") == 0) std::swscanf(argv[4], L"%dx%d", &options.width, &options.height);
    g_state_path = argv[2];
    dopus::ui::install_host(&app_host());
    ui::install_resource_reader();
    HWND frame = open_frame_window(argv[1], options);
    if (!frame) return 1;
    app_host().set_frame(frame);
    g_viewer = viewer_of_frame(frame);
    SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
    const ULONGLONG end = GetTickCount64() + 240000;
    MSG msg{};
    while (GetTickCount64() < end) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) {
            if (IsWindow(g_viewer)) write_state();
            continue;
        }
        if (pretranslate_frame_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
