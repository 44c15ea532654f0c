/*
 * Marks the window for repaint; a null one is skipped, since InvalidateRect would then repaint
 * every window.
 */
#include "viewer_window/control/camera_view_stubs.h"

namespace tarnwick::dopus {

void look_through_camera(ViewerState&, HWND window, int32_t) {
    if (window) InvalidateRect(window, nullptr, TRUE);
}

}  // namespace tarnwick::dopus
