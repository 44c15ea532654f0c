#include "viewer_window/timers/viewer_timers.h"

#include "viewer_window/state/pane_frame_state.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

void start_resize_timer(PaneFrameState& p, HWND window) {
    // Only a change of size freezes the pane: a WM_SIZE that repeats the
    // size (a window being shown) keeps the current frame as it is.
    RECT r{};
    GetClientRect(window, &r);
    if (r.right == p.client_width && r.bottom == p.client_height) return;
    p.client_width = r.right;
    p.client_height = r.bottom;
    p.resizing = true;
    SetTimer(window, kResizeTimer, kResizeSettleMs, nullptr);
    // The stored frame follows the new size at once, stretched.
    InvalidateRect(window, nullptr, FALSE);
}

void on_deferred_update_timer(HWND window, PaneFrameState& p) {
    KillTimer(window, kResizeTimer);
    if (!p.resizing) return;
    p.resizing = false;
    reset_frame_statistics(p);
    InvalidateRect(window, nullptr, TRUE);
}

}  // namespace tarnwick::dopus
