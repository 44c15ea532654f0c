#include "viewer_window/fullscreen/full_screen.h"

#include "tarnwick/viewer/window_classes.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

FullScreenPlace full_screen_place(ViewerState& s) {
    return {s.full_screen_window, s.saved_parent, s.saved_rect, s.reparenting};
}
namespace {

constexpr UINT kPlaceFlags = SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER;

// The popup's child that is a viewer window, or null.
HWND viewer_inside(HWND popup) {
    HWND child = GetWindow(popup, GW_CHILD);
    return child && viewer_state_of(child) ? child : nullptr;
}

BOOL enter(FullScreenPlace place, HWND viewer) {
    ensure_full_screen_class();
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    HMONITOR nearest = MonitorFromWindow(viewer, MONITOR_DEFAULTTONEAREST);
    if (!nearest || !GetMonitorInfoW(nearest, &monitor)) return FALSE;
    const RECT& area = monitor.rcMonitor;
    const int width = area.right - area.left, height = area.bottom - area.top;
    HWND popup = CreateWindowExW(0, kFullScreenClass, kFullScreenTitle, WS_POPUP, area.left, area.top, width, height,
                                 nullptr, nullptr, own_module_handle(), nullptr);
    if (!popup) return FALSE;
    HWND parent = GetParent(viewer);
    RECT placed{};
    GetWindowRect(viewer, &placed);
    if (parent) MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&placed), 2);
    place.saved_parent = parent;
    place.saved_rect = placed;
    place.popup = popup;
    place.reparenting = 1;
    SetParent(viewer, popup);
    SetWindowPos(viewer, nullptr, 0, 0, width, height, kPlaceFlags);
    place.reparenting = 0;
    ShowWindow(popup, SW_SHOW);
    SetForegroundWindow(popup);
    SetFocus(viewer);
    return TRUE;
}

// False when the viewer went with the popup (its host had closed): the
// state is gone then and nothing more may touch it (`place` included: only
// its address is compared with the viewer's record, if it still has one).
bool leave(FullScreenPlace place, HWND viewer) {
    place.reparenting = 1;
    HWND popup = place.popup;
    place.popup = nullptr;
    // A host that closed its window meanwhile gets nothing: the viewer is
    // not put into (nor any message sent to) a window that is gone.
    HWND parent = place.saved_parent && IsWindow(place.saved_parent) ? place.saved_parent : nullptr;
    place.saved_parent = nullptr;
    if (parent) {
        SetParent(viewer, parent);
        const RECT& r = place.saved_rect;
        SetWindowPos(viewer, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kPlaceFlags);
    }
    place.reparenting = 0;
    // Without a parent to go back to, the viewer is still the popup's child
    // and is destroyed with it, as it would have been with its host.
    if (popup) DestroyWindow(popup);
    if (!parent) {
        if (!IsWindow(viewer)) return false;
        ViewerState* still = viewer_state_of(viewer);
        return still && &still->full_screen_window == &place.popup;
    }
    SetFocus(viewer);
    return true;
}

}  // namespace

BOOL toggle_full_screen(FullScreenPlace place, DisplayPanel& panel, HWND viewer) {
    if (!place.popup) {
        if (!enter(place, viewer)) return FALSE;
    } else if (!leave(place, viewer)) {
        return FALSE;
    }
    // The panel's full-screen button follows, and the pane is drawn again
    // at its new size.
    panel.set_full_screen(place.popup != nullptr);
    return InvalidateRect(viewer, nullptr, FALSE);
}

bool full_screen_press(FullScreenPlace place, DisplayPanel& panel, HWND viewer) {
    if (place.popup)
        PostMessageW(place.popup, WM_CLOSE, 0, 0);
    else
        toggle_full_screen(place, panel, viewer);
    return true;
}

void keep_host_request(const ViewerState& s, RECT& saved_rect, WINDOWPOS& request) {
    if (!s.full_screen_window || s.reparenting) return;
    RECT& kept = saved_rect;
    if (!(request.flags & SWP_NOMOVE)) {
        const LONG width = kept.right - kept.left, height = kept.bottom - kept.top;
        kept = RECT{request.x, request.y, request.x + width, request.y + height};
    }
    if (!(request.flags & SWP_NOSIZE)) {
        kept.right = kept.left + request.cx;
        kept.bottom = kept.top + request.cy;
    }
    RECT client{};
    GetClientRect(s.full_screen_window, &client);
    request.x = 0;
    request.y = 0;
    request.cx = client.right - client.left;
    request.cy = client.bottom - client.top;
}

LRESULT CALLBACK FullScreenWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    try {
        switch (message) {
        case WM_CLOSE:
            if (HWND viewer = viewer_inside(window)) {
                ViewerState* const s = viewer_state_of(viewer);
                toggle_full_screen({s->full_screen_window, s->saved_parent, s->saved_rect, s->reparenting},
                                   s->display_panel, viewer);
            }
            return 0;
        case WM_SETFOCUS:
            if (HWND child = GetWindow(window, GW_CHILD)) SetFocus(child);
            return 0;
        case WM_DESTROY:
            // Destroyed with the viewer still inside (not through leaving):
            // the viewer goes with it and must not destroy it again.
            if (HWND viewer = viewer_inside(window)) {
                HWND& popup = viewer_state_of(viewer)->full_screen_window;
                if (popup == window) popup = nullptr;
            }
            break;
        default: break;
        }
    } catch (...) {
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tarnwick::dopus
