// viewer_host FILE [--size WxH] [--at X,Y] [--seconds N]: what the
// stand-alone frame does for a viewer window, for the tests that look at a
// real pane: a top-level window (at the screen's top left unless --at says
// otherwise), the viewer window as its child filling it, the host's load
// message with the file, and a message loop. Ends after N seconds (default
// 30), or when the window is closed.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "host_profile_win.h"
#include "tarnwick/viewer/window.h"

namespace {

constexpr UINT kHostLoadMessage = 0x8F02;  // DVPLUGINMSG_LOADW, as the host sends it

LRESULT CALLBACK frame_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (message == WM_SIZE) {
        if (HWND child = GetWindow(window, GW_CHILD))
            MoveWindow(child, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Two numbers joined by `mark` ("640x480", "10,20") within [low, 8192].
bool parse_pair(const wchar_t* text, wchar_t mark, long low, int& first, int& second) {
    wchar_t* end = nullptr;
    const long a = std::wcstol(text, &end, 10);
    if (!end || *end != mark) return false;
    const long b = std::wcstol(end + 1, &end, 10);
    if (!end || *end != 0 || a < low || b < low || a > 8192 || b > 8192) return false;
    first = int(a);
    second = int(b);
    return true;
}

}  // namespace

int run(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: viewer_host FILE [--size WxH] [--at X,Y] [--seconds N]\n", stderr);
        return 2;
    }
    int width = 800, height = 600, x = 0, y = 0, seconds = 30;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"--size") == 0 && parse_pair(argv[i + 1], L'x', 16, width, height)) continue;
        if (std::wcscmp(argv[i], L"--at") == 0 && parse_pair(argv[i + 1], L',', 0, x, y)) continue;
        if (std::wcscmp(argv[i], L"--seconds") == 0) {
            seconds = std::max(1, _wtoi(argv[i + 1]));
            continue;
        }
        std::fwprintf(stderr, L"viewer_host: bad option %ls\n", argv[i]);
        return 2;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &frame_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"TarnwickViewerHostFrame";
    if (!RegisterClassExW(&wc)) return 1;
    // Topmost: a screenshot of the display sees this window over any other
    // program's.
    HWND frame = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"viewer_host", WS_POPUP | WS_CLIPCHILDREN, x, y, width,
                                 height, nullptr, nullptr, instance, nullptr);
    if (!frame) return 1;
    // The viewer as the frame's child, as every host makes it.
    const RECT pane{0, 0, width, height};
    HWND viewer = tarnwick::dopus::create_viewer_window(frame, &pane, 0);
    if (!viewer) {
        std::fputs("viewer_host: the viewer window was not made\n", stderr);
        return 1;
    }
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);
    const std::wstring path = argv[1];
    SendMessageW(viewer, kHostLoadMessage, 0, reinterpret_cast<LPARAM>(path.c_str()));
    SetTimer(frame, 1, UINT(seconds) * 1000, nullptr);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == frame) {
            DestroyWindow(frame);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}

int main() {
    // With TW_HOST_PROFILE set, the viewer keeps its settings and its log
    // in that profile rather than the prefix's.
    tw_test::use_host_profile();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 2;
    const int rc = run(argc, argv);
    LocalFree(argv);
    return rc;
}
