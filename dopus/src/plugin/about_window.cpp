#include "plugin/about_window.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <string>

// The toolkit's headers come before the host's, whose dopus::ui would
// otherwise hide tarnwick::ui inside this namespace.
#include "panels/host_cards/about_card.h"
#include "viewer_window/paint/pane_card_paint.h"
#include "viewer_window/state/viewer_state.h"

#include "files/log_sinks.h"
#include "plugin/opus_host.h"
#include "plugin/plugin.h"
#include "tarnwick/base/log.h"

namespace tarnwick::dopus {
namespace {

// The window's client width; the card is 600 px of it.
constexpr int32_t kClientWidth = 636;
constexpr COLORREF kBackground = RGB(32, 32, 32);

struct AboutWindow {
    AboutCard card;
    OffscreenDC back;
    bool tracking_leave = false;
};

HWND g_window = nullptr;
AboutWindow* g_state = nullptr;

std::u16string to_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

AboutInfo about_info() {
    AboutInfo info;
    const std::string version = kPluginVersion;
    info.version = std::u16string(version.begin(), version.end());
    const std::string build = build_kind();
    info.build = std::u16string(build.begin(), build.end());
    const std::string wire = std::to_string(kPluginWireProtocol);
    info.wire_protocol = std::u16string(wire.begin(), wire.end());
    info.notices_path = to_u16(opus_host().notices_path());
    info.log_path = to_u16(opus_host().log_path());
    return info;
}

void act_on(HWND window, int32_t id) {
    OpusHost& host = opus_host();
    if (id == kAboutOpenNoticesId) {
        const std::wstring path = host.notices_path();
        if (path.empty()) {
            TW_WARN("about: the third-party notices are not installed beside the plugin");
            return;
        }
        host.open_target(path.c_str());
    } else if (id == kAboutLogLinkId) {
        const std::wstring path = host.log_path();
        if (!path.empty()) host.open_target(path.c_str());
    } else if (id == kAboutCloseId) {
        DestroyWindow(window);
    }
}

void relayout(HWND window, AboutWindow& state) {
    RECT client{};
    GetClientRect(window, &client);
    layout_about_card(state.card, client.right - client.left, client.bottom - client.top);
}

void paint(HWND window, AboutWindow& state) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    if (width > 0 && height > 0 && state.back.ensure(dc, width, height) && state.back.bits) {
        auto* pixels = static_cast<uint8_t*>(state.back.bits);
        for (int64_t i = 0; i < int64_t(width) * height; ++i) {
            pixels[i * 4 + 0] = GetBValue(kBackground);
            pixels[i * 4 + 1] = GetGValue(kBackground);
            pixels[i * 4 + 2] = GetRValue(kBackground);
            pixels[i * 4 + 3] = 255;
        }
        CanvasRegion region(tarnwick::ui::Canvas::over(pixels, width, height));
        tarnwick::ui::PaintOutput output;
        state.card.root.paint(region.canvas(), output);
        region.present(output);
        BitBlt(dc, 0, 0, width, height, state.back.dc, 0, 0, SRCCOPY);
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK about_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* state = reinterpret_cast<AboutWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state) return DefWindowProcW(window, message, wparam, lparam);
    try {
        switch (message) {
        case WM_SIZE:
            relayout(window, *state);
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_PAINT:
            paint(window, *state);
            return 0;
        case WM_ERASEBKGND: {
            RECT client{};
            GetClientRect(window, &client);
            HBRUSH brush = CreateSolidBrush(kBackground);
            FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
            DeleteObject(brush);
            return 1;
        }
        case WM_MOUSEMOVE:
            if (!state->tracking_leave) {
                TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
                state->tracking_leave = TrackMouseEvent(&track) != FALSE;
            }
            if (state->card.root.mouse_move(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
                InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_MOUSELEAVE:
            state->tracking_leave = false;
            if (state->card.root.leave()) InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_LBUTTONDOWN:
            SetCapture(window);
            state->card.root.press(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        case WM_LBUTTONUP: {
            if (GetCapture() == window) ReleaseCapture();
            const int32_t id = state->card.root.release(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
            InvalidateRect(window, nullptr, FALSE);
            if (id != 0) act_on(window, id);  // may destroy the window
            return 0;
        }
        case WM_MOUSEWHEEL: {
            POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            ScreenToClient(window, &at);
            const int32_t lines = -GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
            if (lines != 0 && state->card.root.scroll_at(at.x, at.y, lines)) InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        case WM_KEYDOWN:
            if (wparam == VK_ESCAPE) {
                DestroyWindow(window);
                return 0;
            }
            break;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete state;
            if (g_window == window) {
                g_window = nullptr;
                g_state = nullptr;
            }
            return DefWindowProcW(window, message, wparam, lparam);
        default:
            break;
        }
    } catch (...) {
        // Nothing may leave a window procedure into the host.
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_class() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = about_procedure;
        wc.hInstance = plugin_module();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kAboutWindowClass;
        RegisterClassExW(&wc);
    });
}

}  // namespace

RECT host_window_rect(HWND parent, int32_t needed_height, DWORD style, DWORD ex_style) {
    HMONITOR monitor = MonitorFromWindow(parent, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    RECT work{0, 0, 1024, 768};
    if (monitor && GetMonitorInfoW(monitor, &info)) work = info.rcWork;
    const int32_t work_height = work.bottom - work.top;
    const int32_t height = std::min<int32_t>(needed_height, int32_t(int64_t(work_height) * 86 / 100));
    RECT r{0, 0, kClientWidth, height};
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t x = work.left + ((work.right - work.left) - w) / 2;
    const int32_t y = work.top + (work_height - h) / 2;
    return RECT{x, y, x + w, y + h};
}

HWND open_about_window(HWND parent) {
    if (g_window && IsWindow(g_window)) {
        SetForegroundWindow(g_window);
        return g_window;
    }
    register_class();
    auto state = std::make_unique<AboutWindow>();
    build_about_card(state->card);
    refresh_about_card(state->card, about_info());
    const int32_t needed = layout_about_card(state->card, kClientWidth, INT_MAX / 2);

    constexpr DWORD style = WS_POPUPWINDOW | WS_DLGFRAME;
    constexpr DWORD ex_style = WS_EX_LEFT;
    const RECT r = host_window_rect(parent, needed, style, ex_style);
    HWND window = CreateWindowExW(ex_style, kAboutWindowClass, kAboutWindowCaption, style, r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, parent, nullptr, plugin_module(), nullptr);
    if (!window) {
        TW_WARN("about: the window could not be created (error {})", GetLastError());
        return nullptr;
    }
    g_state = state.release();
    g_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(g_state));
    relayout(window, *g_state);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    TW_INFO("about: shown for Tarnwick {} ({} build, wire protocol {})", kPluginVersion, build_kind(),
            kPluginWireProtocol);
    return window;
}

void close_about_window() {
    if (g_window && IsWindow(g_window)) DestroyWindow(g_window);
    g_window = nullptr;
    g_state = nullptr;
}

}  // namespace tarnwick::dopus
