#include "plugin/card_window.h"

#include <windowsx.h>

#include <algorithm>

#include "tarnwick/viewer/pane_card_paint.h"

#include "plugin/opus_host.h"

namespace tarnwick::dopus {
namespace {

constexpr COLORREF kBackground = RGB(32, 32, 32);

void relayout(HWND window, const CardWindowParts& parts) {
    RECT client{};
    GetClientRect(window, &client);
    parts.layout(client.right - client.left, client.bottom - client.top);
}

void paint(HWND window, const CardWindowParts& parts) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client{};
    GetClientRect(window, &client);
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    OffscreenDC& back = *parts.back;
    if (width > 0 && height > 0 && back.ensure(dc, width, height) && back.bits) {
        auto* pixels = static_cast<uint8_t*>(back.bits);
        for (int64_t i = 0; i < int64_t(width) * height; ++i) {
            pixels[i * 4 + 0] = GetBValue(kBackground);
            pixels[i * 4 + 1] = GetGValue(kBackground);
            pixels[i * 4 + 2] = GetRValue(kBackground);
            pixels[i * 4 + 3] = 255;
        }
        CanvasRegion region(tarnwick::ui::Canvas::over(pixels, width, height));
        tarnwick::ui::PaintOutput output;
        parts.root->paint(region.canvas(), output);
        region.present(output);
        BitBlt(dc, 0, 0, width, height, back.dc, 0, 0, SRCCOPY);
    }
    EndPaint(window, &ps);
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
    RECT r{0, 0, kCardWindowWidth, height};
    AdjustWindowRectEx(&r, style, FALSE, ex_style);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    const int32_t x = work.left + ((work.right - work.left) - w) / 2;
    const int32_t y = work.top + (work_height - h) / 2;
    return RECT{x, y, x + w, y + h};
}

void register_card_window_class(const wchar_t* name, WNDPROC procedure) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = procedure;
    wc.hInstance = plugin_module();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

namespace {

bool card_window_message(HWND window, const CardWindowParts& parts, UINT message, WPARAM wparam, LPARAM lparam,
                         LRESULT& result) {
    tarnwick::ui::WidgetRoot& root = *parts.root;
    result = 0;
    switch (message) {
    case WM_SIZE:
        relayout(window, parts);
        InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_PAINT:
        paint(window, parts);
        return true;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(window, &client);
        HBRUSH brush = CreateSolidBrush(kBackground);
        FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
        DeleteObject(brush);
        result = 1;
        return true;
    }
    case WM_MOUSEMOVE:
        if (!*parts.tracking_leave) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
            *parts.tracking_leave = TrackMouseEvent(&track) != FALSE;
        }
        if (root.mouse_move(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam))) InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_MOUSELEAVE:
        *parts.tracking_leave = false;
        if (root.leave()) InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_LBUTTONDOWN:
        SetCapture(window);
        root.press(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        InvalidateRect(window, nullptr, FALSE);
        return true;
    case WM_LBUTTONUP: {
        if (GetCapture() == window) ReleaseCapture();
        const int32_t id = root.release(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        InvalidateRect(window, nullptr, FALSE);
        if (id != 0) parts.act_on(id);  // may destroy the window
        return true;
    }
    case WM_MOUSEWHEEL: {
        POINT at{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        ScreenToClient(window, &at);
        const int32_t lines = -GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
        if (lines != 0 && root.scroll_at(at.x, at.y, lines)) InvalidateRect(window, nullptr, FALSE);
        return true;
    }
    case WM_KEYDOWN:
        if (wparam != VK_ESCAPE) return false;
        DestroyWindow(window);
        return true;
    case WM_CLOSE:
        DestroyWindow(window);
        return true;
    default:
        return false;
    }
}

}  // namespace

LRESULT card_window_answer(HWND window, const CardWindowParts& parts, UINT message, WPARAM wparam,
                           LPARAM lparam) noexcept {
    try {
        LRESULT result = 0;
        if (card_window_message(window, parts, message, wparam, lparam, result)) return result;
    } catch (...) {
        // Nothing may leave a window procedure into the host.
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tarnwick::dopus
