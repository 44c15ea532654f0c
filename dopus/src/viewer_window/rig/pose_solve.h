// Pose-solve requests of a limb drag: the asks posted to the window's
// latest-wins solve channel, and the limbs a solve result could not reach.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// A limb counts as out of reach below this share of its reach measure.
inline constexpr float kLimbReachFloor = 0.25f;

// Flags limb i when reach measure i is below 0.25; clears every flag while
// the held joint lies on the pelvis chain (the pelvis or an ancestor), which
// the solve moves whole.
void mark_limbs_out_of_reach(ViewerState& s, const float reach[6]);

}  // namespace tarnwick::dopus
