// A composition asked for a change of placed lights only: the shown scene
// takes the change in place (relight_composed_scene) when it is asked, and
// its arrival (VWM_COMPOSED, like any composition's) brings the window's
// follow-up: the object list adopted, the document's node names, the scene
// list. The merge, the animation's rebinding and the print check a new
// scene needs are skipped, since the meshes and the models' nodes stay.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// UI thread, no composition in flight. True when the shown scene may take a
// change of the object list in place (relight_composed_scene from the last
// adopted composition's objects): a model is shown, composed, with the
// skin and bones of that composition, and nothing the full adoption
// carries across is under way (weight painting, a pose being edited, a
// playing volume series, keyed tracks but the selected clip's own
// converted keys, a rig edited since).
bool shown_scene_relightable(const ViewerState& state);

// The arrival of a composition the shown scene took in place.
void adopt_relit_composition(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
