// Two of the program's frames in one process, for the tests of the window
// that takes control commands:
//
//   hub_frames FILE_A FILE_B STATE
//
// opens FILE_A, then FILE_B, each in a frame of its own (side by side at
// the screen's top left, 600x640 client pixels, tall enough for the pane
// rail that holds the mark), and every 100 ms lists
// each viewer's shown controls with the control-list query and replaces
// STATE with one line:
//
//   a A b B
//
// where A and B are, for each frame, "gone" once it closed, else 1 when its
// panel shows "Stop taking commands" (control 850) and 0 when not. Ends
// when both frames are closed or after 240 s.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app_host/app_host.h"
#include "app_window/frame_window.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/viewer/file_io.h"
#include "tarnwick/viewer/host_registry.h"
#include "tarnwick/viewer/window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::app;

constexpr UINT kControlList = 0x1441;
constexpr uint32_t kControlListSize = 69644;
constexpr int32_t kStopTakingCommands = 850;

std::wstring g_state_path;
HWND g_viewers[2] = {nullptr, nullptr};

// "gone", or whether the viewer's shown controls hold control 850; "?"
// when the query was not answered.
const char* mark_of(HWND viewer) {
    if (!IsWindow(viewer)) return "gone";
    auto record = std::make_unique<uint8_t[]>(kControlListSize);
    std::memset(record.get(), 0, kControlListSize);
    std::memcpy(record.get(), &kControlListSize, 4);
    if (dopus::send_viewer_request(viewer, kControlList, 0, record.get()) != 1) return "?";
    int32_t count = 0;
    std::memcpy(&count, record.get() + 4, 4);
    for (int32_t i = 0; i < count && i < 512; ++i) {
        int32_t id = 0;
        std::memcpy(&id, record.get() + 12 + size_t(i) * 136, 4);
        if (id == kStopTakingCommands) return "1";
    }
    return "0";
}

void write_state() {
    char line[64];
    std::snprintf(line, sizeof(line), "a %s b %s\n", mark_of(g_viewers[0]), mark_of(g_viewers[1]));
    const std::string_view text(line);
    dopus::write_file_atomic(g_state_path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fputs("usage: hub_frames FILE_A FILE_B STATE\n", stderr);
        return 2;
    }
    g_state_path = argv[3];
    dopus::ui::install_host(&app_host());
    ui::install_resource_reader();
    HWND frames[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
        FrameOptions options;
        options.width = 600;
        options.height = 640;
        frames[i] = open_frame_window(argv[1 + i], options);
        if (!frames[i]) return 1;
        g_viewers[i] = viewer_of_frame(frames[i]);
        SetWindowPos(frames[i], nullptr, i * 630, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    app_host().set_frame(frames[0]);
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, nullptr);
    const ULONGLONG end = GetTickCount64() + 240000;
    MSG msg{};
    while (GetTickCount64() < end && (IsWindow(frames[0]) || IsWindow(frames[1]))) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) continue;  // one frame closed; the loop ends with the other
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) {
            write_state();
            continue;
        }
        if (pretranslate_frame_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
