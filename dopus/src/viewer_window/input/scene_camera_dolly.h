// The wheel over a scene camera the pane is shown through while that
// camera's row is the chosen row: the camera moves along the line to its
// aim, and the animation, the timeline's rows and the view follow. UI
// thread only.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// The camera's eye moves along the line to its aim to 1 / factor of the
// distance (no nearer than 0.001 of the model's radius, at least 1e-4),
// keyed at the playhead when the camera has keys or Auto key is on, else
// written into the camera; the animation is saved and the view follows.
// False (nothing changed) when it does not apply or the factor is not
// above 0.
bool dolly_scene_camera(ViewerState& s, HWND window, float factor);

}  // namespace tarnwick::dopus
