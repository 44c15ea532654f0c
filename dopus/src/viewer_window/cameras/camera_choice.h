// Which scene camera the pane shows.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer_window/cameras/view_glide.h"

namespace tarnwick::dopus {

struct ViewerState;

// The scene camera the pane would show: the chosen one (`camera_choice`)
// when it names a camera, else the one the cut row shows at the playhead;
// -1 without scene cameras.
int32_t shown_camera_index(const ViewerState& state);
// The scene camera the model pane is shown through while it shows scene
// cameras: the one chosen to look through, else the cut's camera at the
// playhead; -1 when the pane shows no model or no scene camera.
int32_t shown_camera_track(const ViewerState& state);

}  // namespace tarnwick::dopus
