// Mending clips just retargeted onto a skeleton, and the rig card's toggle
// that asks for it: the motion library, a character's driving and a fitted
// skeleton's carried clips all mend through here.
#pragma once

#include <string_view>

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct ViewerState;

// Mends every clip of a scene that clips were just retargeted onto (the
// retarget has held the foot plants; the spikes and the knees are left) and
// logs "motion: <who> mended: ..." when anything changed.
void mend_retargeted_clips(Scene& scene, std::string_view who);

// The "Repair motion" toggle of the rig card: on when the card was not built.
bool repair_motion_on(const ViewerState& state);

}  // namespace tarnwick::dopus
