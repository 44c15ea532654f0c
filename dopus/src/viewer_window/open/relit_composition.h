// A composition asked for a change of placed lights only: the shown scene
// takes the change in place (relight_composed_scene) when it is asked, and
// its arrival (VWM_COMPOSED, like any composition's) brings the window's
// follow-up: the object list adopted, the document's node names, the scene
// list. The merge, the animation's rebinding and the print check a new
// scene needs are skipped, since the meshes and the models' nodes stay.
#pragma once

#include <windows.h>

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct ViewerState;

// UI thread, no composition in flight. True when the object list differs
// from the last adopted composition's in placed lights only, nothing the
// full adoption carries across is under way (weight painting, a pose being
// edited, a playing volume series, keyed tracks but the selected clip's
// own converted keys, a rig edited since) and the shown scene took the
// change; false (the scene as it was) otherwise.
// `scene` is the window's shown scene (s.scene), relit in place.
bool relight_shown_scene(const ViewerState& state, Scene& scene);

// The arrival of a composition relight_shown_scene made.
void adopt_relit_composition(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
