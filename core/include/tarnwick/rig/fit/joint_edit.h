// Editing the skeleton of a rigged model by hand: adding a bone under a
// joint, removing one, moving a joint to the middle of the limb around it, to
// where the biped fit would put it, or its mirror twin to its mirror image.
// Parents, skin influences, clips and the nodes' bone ranges stay consistent.
// Each returns whether it changed the scene; a refusal changes nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The new bone's index, -1 for a parent that is no bone or a full skeleton
// (65,535 bones) or whole-skeleton clips whose grown poses would pass the
// clip pose budget.
int32_t add_bone(Scene& scene, int32_t parent, std::string_view name, const Vec3& position);
// False for an index that is no bone or a root.
bool remove_bone(Scene& scene, int32_t index);
// From the parent (or the joint) to the first child; not normalised.
Vec3 joint_axis(const Scene& scene, int32_t index);
bool centre_joint(Scene& scene, int32_t index);
bool refit_joint(Scene& scene, int32_t index, const AutorigRequest& request);
bool mirror_joint(Scene& scene, int32_t index);

}  // namespace tarnwick
