// The "Cameras" card of the animation mode: up to eight named scene cameras
// of the shown model's animation document. Adding one from the current
// view, keying it again, looking through the cameras, renaming, removing,
// letting one aim at the picked part and cutting to one at the playhead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "viewer_window/state/camera_card_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// "Camera N": N from count + 1 upwards until no camera has that name.
std::string next_camera_name(const std::vector<AnimCamera>& cameras);

// The card's presses (`cameras_ids`): add, key, look through, name (the
// card's name field), remove, aim at the picked part (key, name, remove and
// aim act on `selected_camera_index`), and a camera button cuts to its
// camera. A press that changed anything saves the animation and refreshes
// the camera list. Every press is handled (true), also when it finds
// nothing to do.
bool camera_card_press(ViewerState& state, HWND window, int32_t id);

}  // namespace tarnwick::dopus
