// Pose targets: the joints of a skeleton a pose can be edited at. Which
// joints a caller offers is its own choice, one flag per bone; these say
// whether a joint is one of them, which of them lies nearest another joint,
// and how far the chain that moves a target reaches in a pose.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Whether `target` is a bone whose flag is set.
bool pose_target_usable(const std::vector<bool>& usable, int32_t target);

// The usable target nearest `target`: the target itself when usable, else
// its nearest usable ancestor, else the usable bone the fewest bones away
// across the skeleton's tree (the first in bone order of those as near); for
// an index that is not a bone, the usable bone nearest in index (the lower
// one of two as near). -1 when no bone is usable. A parent index that does
// not precede its child ends a walk up.
int32_t nearest_usable_target(const std::vector<Bone>& bones, const std::vector<bool>& usable, int32_t target);

// How far a target's chain reaches in a pose: `distance` from the chain's
// top joint to its end (the target) and `reach`, the world lengths of the
// chain's bones laid end to end, the most that distance can be.
struct PoseTargetReach {
    bool valid = false;
    float distance = 0;
    float reach = 0;
};

// The reach of `chain` (top joint first, the target last) in `pose`. Not
// valid for a chain of fewer than two joints, an index that is not a bone,
// a pose that is not one entry per bone, or lengths that are not finite or
// add up to nothing.
PoseTargetReach pose_target_reach(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                  std::span<const int32_t> chain);

}  // namespace tarnwick
