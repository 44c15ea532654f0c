// Re-posing a rigged figure's geometry: one pose of a clip frozen into the
// mesh (the rig dropped), and the arms of a T-posed figure lowered into a new
// rest pose (the rig kept, its skin weights untouched).
#pragma once

#include <cstddef>

#include "tarnwick/scene/pose.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The pose of `clip` at `time` seconds written into the positions, normals
// and tangents, then the skin, bones and clips removed and the revision
// raised (bake_pose). Nothing changes unless every vertex has exactly one
// skin influence and the clip can be posed; a NaN time counts as 0 and a time
// past the clip's end poses its last frame.
inline void bake_pose_into_mesh(Scene& scene, size_t clip, float time) { bake_pose(scene, clip, time); }

// Turns every upper arm (standard name upperarm_l or upperarm_r with a child
// bone) down by `degrees` about the horizontal axis across its direction,
// around its shoulder joint, and makes that the rest pose: the rest rotation
// of the upper arm changes, the positions follow through the skin weights
// (renormalised over the usable slots; a vertex without any stays put), every
// inverse bind matrix is rebuilt from the new rest pose and the bounds are
// recomputed. Normals, tangents and weights are left as they are. An arm
// pointing straight up or down is skipped. A negative angle raises the arms.
void lower_arms(Scene& scene, float degrees);

}  // namespace tarnwick
