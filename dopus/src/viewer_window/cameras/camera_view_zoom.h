#pragma once
// The zoom of the view through a scene camera: the wheel narrows or widens
// the lens of the camera shown through its track without moving the camera.
#include <windows.h>

#include "viewer_window/cameras/view_glide.h"

namespace tarnwick::dopus {

struct ViewerState;

inline constexpr float kLeastCameraZoom = 0.25f;
inline constexpr float kMostCameraZoom = 8.0f;

// The kept factor times `x`, within 0.25..8 and snapped to 1 within 0.02.
float next_camera_zoom(float factor, float x);

// Only while a scene camera track is shown: the view returns to that camera
// with its zoom factor (started again at 1 when another camera is shown now)
// multiplied by `x`, and the pane draws it. False otherwise. It changes the
// window's camera view, display panel lens, glide, view cameras and frame
// loop.
bool camera_view_zoom(ViewerState& s, HWND window, float x);

}  // namespace tarnwick::dopus
