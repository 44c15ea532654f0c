// Named setups between the setups card and the pane: what a Save keeps
// (the panel's choices with the view as the pane shows it), and a loaded
// setup applied to the pane, its camera included, opening the model it
// names first when that is not the one shown.
#pragma once

#include <windows.h>

#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// What a Save keeps is setup_to_keep (open/open_scene.h).

// The setup the setups card last loaded is applied by apply_panel_setup
// (state/window_hooks.h).

}  // namespace tarnwick::dopus
