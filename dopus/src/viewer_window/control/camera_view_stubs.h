// Stand-in for the pane's looking through a scene camera, which the scene
// cameras' own unit provides: the camera lines set which camera is chosen
// and whether the pane follows the cameras, and then ask the pane to look.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The pane looks through scene camera `camera` (-1: the cut row's camera
// at the playhead, or the pane's own view while the cameras are off).
// Stand-in: repaints only; the chosen camera and the switch are already in
// the state.
void look_through_camera(ViewerState& state, HWND window, int32_t camera);

}  // namespace tarnwick::dopus
