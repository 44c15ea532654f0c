// The window's scene as the script writers see it: one node per scene
// object (the opened file alone when nothing is placed), the setup lines
// that differ from a fresh window's, and the model's name. The journal and
// the scene-as-script writers take it; UI thread only.
#pragma once

#include "control/scene_script.h"

namespace tarnwick::dopus {

struct ViewerState;

// Empty (no nodes) unless the pane shows a model.
control::SceneScript window_scene_script(ViewerState& state);

}  // namespace tarnwick::dopus
