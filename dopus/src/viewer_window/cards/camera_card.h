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

// The card's presses: 517 add, 518 key, 520 look through, 521 name (the
// card's name field), 522 remove, 523 aim at the picked part, 530..537 cut
// to camera id - 530. Every press is handled (true), also when it finds
// nothing to do.
bool camera_card_press(ViewerState& state, HWND window, int32_t id);

}  // namespace tarnwick::dopus
