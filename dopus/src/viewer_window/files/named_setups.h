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

// The setup the setups card last loaded, taken out of the panel: false when
// none waits. A setup naming another model (compared without letter case)
// opens that file and is applied once it shows; a named model that is not
// there is logged, noted on the status line, and the setup is applied to
// the shown model. Otherwise the setup (read over setup_to_keep, so keys it
// lacks leave things as they are) goes to apply_setup, the view moving to
// its camera.
bool apply_panel_setup(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
