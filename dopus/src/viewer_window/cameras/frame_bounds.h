// Framing the pane's own camera on a box: the orbit keeps its angles, looks
// at the box's centre and comes in (or goes out) until the box fills the
// frame as the whole scene does at zoom 1; reached with a glide.
#pragma once

#include <windows.h>

#include <optional>

#include "tarnwick/base/vec.h"
#include "viewer_window/cameras/view_glide.h"

namespace tarnwick::dopus {

struct ViewerState;

// The glide there (start_view_glide); none for a box that is not valid or
// a pane that shows no model. The zoom stays within the pane's zoom limits.
std::optional<GlideAim> bounds_framing_glide(const ViewerState& s, HWND window, const Bounds& box);

}  // namespace tarnwick::dopus
