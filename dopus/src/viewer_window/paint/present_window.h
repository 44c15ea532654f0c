// The present window: with TARNWICK_PANE_SWAPCHAIN set, the model pane's
// requests carry the handle of a child window of class "TarnwickPresent"
// over the pane, for the render helper to present its frames into. The
// window paints nothing itself and lets the mouse through to the pane.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct PaneFrameState;

// The procedure "TarnwickPresent" is registered with.
WNDPROC present_window_procedure();

// The present window over the pane of width x height, made (registering its
// class once) or resized as needed; null when it cannot be made.
HWND ensure_present_window(PaneFrameState& frame, HWND window, int32_t width, int32_t height);

}  // namespace tarnwick::dopus
