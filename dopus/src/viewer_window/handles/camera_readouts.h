// The small scene-camera operations behind the camera list: finding a
// camera by name or number, the marker under the pointer, the zoom of a
// camera looked through (going to a capture place is pane/pad_walk.h's,
// beside the walk's viewpoints; the wheel's dolly of a
// scene camera is input/scene_camera_dolly.h; the status line's camera
// segment is tarnwick/viewer_records/lists/pane_status.h's, the bookmark
// slots' texts cameras/bookmark_slots.h's).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/state/handles_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The index of the scene camera named `name` (words folded as the control
// language folds them), else of the number `name` spells when it is below
// the camera count; -1 with "no camera is called NAME; list cameras names
// them" in `error` otherwise.
int32_t find_camera(const ViewerState& s, std::string_view name, std::string& error);

// The name of the scene camera looked through, or an empty text.
std::string chosen_camera_name(const ViewerState& s);

// The scene camera whose eye lies within 12 pixels of (x, y) on a pane of
// width x height (the nearest; the earlier on a tie), -1 for none.
int32_t pick_camera_marker(const ViewerState& s, uint32_t width, uint32_t height, float x, float y);

// Zooms the camera rendered into a frame of width x height: a factor above
// 1 renders a larger frame and shows its central width x height tile, one
// below 1 keeps the frame and widens the lens by 1 / factor. Nothing for a
// factor of exactly 1 or a width of 0.
void apply_camera_zoom(Camera& camera, uint32_t width, uint32_t height, float factor);

// True for a factor other than exactly 1 (NaN included).
inline bool zoom_is_not_one(float factor) { return !(factor == 1.0f); }

}  // namespace tarnwick::dopus
