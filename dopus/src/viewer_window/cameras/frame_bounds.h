// Framing the pane's own camera on a box: the orbit keeps its angles, looks
// at the box's centre and comes in (or goes out) until the box fills the
// frame as the whole scene does at zoom 1; reached with a glide.
#pragma once

#include <windows.h>

#include "tarnwick/base/vec.h"
#include "viewer_window/cameras/view_glide.h"

namespace tarnwick::dopus {

struct ViewerState;

// Nothing for a box that is not valid or a pane that shows no model. The
// zoom stays within the pane's zoom limits. True when the view moved.
bool frame_bounds(const ViewerState& s, GlideWrites g, HWND window, const Bounds& box);

}  // namespace tarnwick::dopus
