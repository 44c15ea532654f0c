// Viewer windows for the window-side tests: a private class on the viewer's
// window procedure, windows made with given creation flags, and a message
// pump for the calling thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus::testing {

// The viewer windows of the tests paint on the CPU, into the window's DIB,
// unless the test chose TARNWICK_GPU_UI itself before its first window.
inline const wchar_t* viewer_test_class() {
    static const wchar_t* name = [] {
        if (GetEnvironmentVariableW(L"TARNWICK_GPU_UI", nullptr, 0) == 0) SetEnvironmentVariableW(L"TARNWICK_GPU_UI", L"0");
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &ViewerWndProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = L"TarnwickViewerTestWindow";
        RegisterClassExW(&wc);
        return L"TarnwickViewerTestWindow";
    }();
    return name;
}

// The visible top-level window the viewer windows of the tests sit in, as
// a host's frame holds its viewer; made once and kept (wine takes seconds to
// take a visible top-level window down without a window manager).
inline HWND test_host_frame() {
    static HWND frame = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 1280,
                                        1000, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    return frame;
}

// A visible child viewer window of width x height with the creation flags;
// null when creation failed.
inline HWND make_viewer_window(uint32_t flags = 0, int32_t width = 800, int32_t height = 600, bool visible = true) {
    return CreateWindowExW(0, viewer_test_class(), L"", WS_CHILD | WS_CLIPSIBLINGS | (visible ? WS_VISIBLE : 0), 0,
                           0, width, height, test_host_frame(), nullptr, GetModuleHandleW(nullptr),
                           reinterpret_cast<void*>(uintptr_t(flags)));
}

// Dispatches the thread's messages until `done` or the time-out; true when
// `done` became true. Quit messages are left alone.
inline bool pump_until(const std::function<bool()>& done, int32_t timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    MSG msg{};
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        while (PeekMessageW(&msg, nullptr, 0, WM_QUIT - 1, PM_REMOVE) ||
               PeekMessageW(&msg, nullptr, WM_QUIT + 1, 0xFFFFFFFF, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

// How an open asked with open_in_window ended.
struct OpenEnd {
    bool ended = false;
    bool shown = false;  // the open ended with the file shown
};

// Opens `file` in window `w`, whose opening road is ready, and pumps until
// the open ends, for at most `timeout_ms`.
inline OpenEnd open_in_window(HWND w, const std::filesystem::path& file, int32_t timeout_ms) {
    OpenEnd end;
    OpenOptions options;
    options.then = [&end](bool ok) {
        end.ended = true;
        end.shown = ok;
    };
    const std::wstring path = file.wstring();
    if (open_file(*viewer_state_of(w), w, path.c_str(), options)) pump_until([&end] { return end.ended; }, timeout_ms);
    return end;
}

// Opens `file` in window `w` as open_in_window does once the window's
// opening road is ready, waiting up to 20 s for it; not ended when the road
// never got ready.
inline OpenEnd open_when_ready(HWND w, const std::filesystem::path& file, int32_t timeout_ms) {
    const ViewerState* s = viewer_state_of(w);
    if (!s || !pump_until([s] { return s->opening.ready; }, 20000)) return {};
    return open_in_window(w, file, timeout_ms);
}

// A viewer window (as make_viewer_window) once its settings arrived; null
// when creation failed.
inline HWND ready_viewer_window() {
    HWND w = make_viewer_window();
    if (!w) return nullptr;
    pump_until([w] { return window_ready(*viewer_state_of(w)); });
    return w;
}

}  // namespace tarnwick::dopus::testing
