// The hover marker of the orbit-centre pick: while the next click sets the
// orbit centre, the point of the model under the pointer is found on every
// settled move and a small square marks it, so the user sees where the
// click will land. The marker clears when the pick ends, the pointer leaves
// or Escape is pressed. The marker's square is hover_marker_rect
// (pane/repaint_regions.h).
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/base/vec.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/pivot_hover_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The model point under pane point (x, y) while the orbit-centre pick is
// on (orbit camera only); the marker repaints when the hit or its point
// changed. True when it hit.
bool hover_pick(ViewerState& s, HWND window, int32_t x, int32_t y);
// Hides the marker, repainting where it was; false when none showed.
bool clear_hover_marker(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
