#include "app_window/frame_window.h"

#include <shellapi.h>

#include <mutex>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer/activity.h"
#include "tarnwick/viewer/content_folders.h"
#include "tarnwick/viewer/host_message_ids.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::app {
namespace {

HINSTANCE own_instance() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&own_instance), &module);
    return module;
}

std::string handle_text(HWND window) { return fmt::format("{:#x}", uintptr_t(window)); }

void open_demo_scene(HWND viewer) {
    const std::wstring path = widen(dopus::demo_asset_path());
    if (path.empty()) {
        TW_WARN("app: no demo scene is installed beside this executable");
        dopus::show_demo_scene(viewer);
        return;
    }
    if (!dopus::load_demo_scene(viewer, path.c_str())) TW_WARN("app: the demo scene could not be opened");
}

bool create_viewer(HWND frame, FrameState& state) {
    RECT client{};
    GetClientRect(frame, &client);
    // The viewer inside this program must not start this program again as
    // the export agent.
    dopus::set_standalone_host(true);
    // Without a file the demo scene opens, with the default settings.
    if (state.file.empty()) dopus::set_started_without_file(true);
    HWND viewer = dopus::create_viewer_window(frame, &client, 0);
    if (!viewer) {
        TW_WARN("app: the viewer window could not be created (GetLastError {})", GetLastError());
        return false;
    }
    state.viewer = viewer;
    ShowWindow(viewer, SW_SHOW);
    if (!state.no_activate) SetFocus(viewer);
    DragAcceptFiles(viewer, TRUE);
    DragAcceptFiles(frame, TRUE);
    return true;
}

LRESULT handle_frame_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE) {
        auto* state = static_cast<FrameState*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        if (HMENU menu = GetSystemMenu(window, FALSE)) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(menu, MF_STRING, kFullScreenCommand, L"F&ull screen\tF11");
        }
        if (!state || !create_viewer(window, *state)) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            return -1;
        }
        return 0;
    }
    FrameState* state = frame_state_of(window);
    switch (message) {
    case WM_DESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete state;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (state && state->viewer)
            MoveWindow(state->viewer, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    case WM_SETFOCUS:
        if (state && state->viewer) SetFocus(state->viewer);
        return 0;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(RGB(32, 32, 32));
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = kFrameMinWidth;
        info->ptMinTrackSize.y = kFrameMinHeight;
        return 0;
    }
    case WM_SYSCOMMAND:
        if (state && (wparam & 0xFFF0) == kFullScreenCommand) {
            toggle_full_screen(window, *state);
            return 0;
        }
        if (state && (wparam & 0xFFF0) == kActivityCommand) {
            if (!state->pipe_name.empty()) dopus::open_activity_window(window, state->pipe_name, true);
            return 0;
        }
        break;
    case WM_DROPFILES:
        if (state && state->viewer) return SendMessageW(state->viewer, WM_DROPFILES, wparam, lparam);
        DragFinish(reinterpret_cast<HDROP>(wparam));
        return 0;
    case kFrameLoad:
        if (state && state->viewer) {
            if (!state->file.empty())
                SendMessageW(state->viewer, dopus::kHostLoadMessage, 0, reinterpret_cast<LPARAM>(state->file.c_str()));
            else
                open_demo_scene(state->viewer);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK frame_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        return handle_frame_message(window, message, wparam, lparam);
    } catch (...) {
        note_boundary_exception("frame_window_proc", describe_current_exception().c_str());
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

void ensure_frame_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        HINSTANCE instance = own_instance();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &frame_window_proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 0, 0,
                                                 LR_DEFAULTSIZE | LR_SHARED));
        wc.hIconSm = wc.hIcon;
        wc.lpszClassName = kFrameClass;
        RegisterClassExW(&wc);
    });
}

HWND open_frame_window(const std::wstring& file, const FrameOptions& options) {
    ensure_frame_class();
    auto* state = new FrameState;
    state->file = file;
    state->width = options.width;
    state->height = options.height;
    state->no_activate = options.no_activate;
    state->no_autoload = options.no_autoload;
    state->hidden = options.hidden;

    const DWORD ex_style = options.no_activate ? WS_EX_NOACTIVATE : 0;
    RECT outer{0, 0, options.width, options.height};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, ex_style);
    const int outer_width = options.width > 0 ? int(outer.right - outer.left) : CW_USEDEFAULT;
    const int outer_height = options.height > 0 ? int(outer.bottom - outer.top) : CW_USEDEFAULT;
    // WM_CREATE takes the state; on failure WM_DESTROY may have freed it
    // already (when the window got that far), so it is released only here
    // when no WM_CREATE kept it.
    HWND frame = CreateWindowExW(ex_style, kFrameClass, frame_title(file).c_str(), WS_OVERLAPPEDWINDOW,
                                 CW_USEDEFAULT, CW_USEDEFAULT, outer_width, outer_height, nullptr, nullptr,
                                 own_instance(), state);
    if (!frame) {
        const DWORD error = GetLastError();
        delete state;
        TW_WARN("app: the frame window could not be created (GetLastError {})", error);
        return nullptr;
    }
    if (!options.hidden) {
        ShowWindow(frame, options.no_activate ? SW_SHOWNOACTIVATE
                          : options.width <= 0 ? SW_SHOWMAXIMIZED
                                               : SW_SHOWNORMAL);
        UpdateWindow(frame);
    }
    if (!options.no_autoload) PostMessageW(frame, kFrameLoad, 0, 0);
    TW_INFO("app: frame {} showing {}", handle_text(frame), 
            file.empty() ? std::string("<no file>") : narrow(file));
    return frame;
}

std::wstring frame_title(const std::wstring& file) {
    if (file.empty()) return L"Tarnwick";
    const size_t cut = file.find_last_of(L"\\/");
    const std::wstring name = cut == std::wstring::npos ? file : file.substr(cut + 1);
    if (name.empty()) return L"Tarnwick";
    return name + L" - Tarnwick";
}

FrameState* frame_state_of(HWND window) {
    if (!window || !IsWindow(window)) return nullptr;
    wchar_t name[64] = {};
    if (!GetClassNameW(window, name, 64) || std::wstring_view(name) != kFrameClass) return nullptr;
    return reinterpret_cast<FrameState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HWND viewer_of_frame(HWND window) {
    const FrameState* state = frame_state_of(window);
    return state ? state->viewer : nullptr;
}

void remember_pipe_name(HWND frame, const std::string& pipe_name) {
    FrameState* state = frame_state_of(frame);
    if (!state || pipe_name.empty()) return;
    state->pipe_name = pipe_name;
    if (HMENU menu = GetSystemMenu(frame, FALSE)) AppendMenuW(menu, MF_STRING, kActivityCommand, L"&Activity");
}

bool pretranslate_frame_key(const MSG& message) {
    if (message.message != WM_KEYDOWN || (message.wParam != VK_ESCAPE && message.wParam != VK_F11)) return false;
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    FrameState* state = frame_state_of(root);
    if (!state) return false;
    if (state->viewer && SendMessageW(state->viewer, dopus::kHostTranslateKey, 0, reinterpret_cast<LPARAM>(&message)) != 0)
        return true;
    if (message.wParam == VK_F11) {
        toggle_full_screen(root, *state);
    } else if (state->full_screen) {
        toggle_full_screen(root, *state);
    } else {
        PostMessageW(root, WM_CLOSE, 0, 0);
    }
    return true;
}

void toggle_full_screen(HWND frame, FrameState& state) {
    if (!state.full_screen) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        if (!GetMonitorInfoW(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &monitor)) return;
        state.placement.length = sizeof(state.placement);
        GetWindowPlacement(frame, &state.placement);
        state.style = GetWindowLongPtrW(frame, GWL_STYLE);
        state.ex_style = GetWindowLongPtrW(frame, GWL_EXSTYLE);
        SetWindowLongPtrW(frame, GWL_STYLE, state.style & ~LONG_PTR(WS_OVERLAPPEDWINDOW));
        SetWindowLongPtrW(frame, GWL_EXSTYLE, state.ex_style & ~LONG_PTR(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE));
        const RECT& r = monitor.rcMonitor;
        SetWindowPos(frame, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        state.full_screen = true;
    } else {
        SetWindowLongPtrW(frame, GWL_STYLE, state.style);
        SetWindowLongPtrW(frame, GWL_EXSTYLE, state.ex_style);
        SetWindowPlacement(frame, &state.placement);
        SetWindowPos(frame, nullptr, 0, 0, 0, 0,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        state.full_screen = false;
    }
    if (HMENU menu = GetSystemMenu(frame, FALSE))
        CheckMenuItem(menu, kFullScreenCommand, MF_BYCOMMAND | (state.full_screen ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace tarnwick::app
