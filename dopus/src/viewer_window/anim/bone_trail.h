// The motion trail of a bone in the viewer window: the bone's path over the
// current clip between its first and last key (tarnwick/anim/motion_trail.h),
// kept in the window's state and computed again only when the bone, the
// clip, the shown scene or the number of the bone's key times changed.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/base/vec.h"

namespace tarnwick {
struct AnimAsset;
struct MotionTrail;
struct Scene;
}  // namespace tarnwick

namespace tarnwick::dopus {

// The trail's points (empty without a trail), kept in `trail` (the window's
// bone_trail) with its key marks: the bone's path in clip `clip` of the
// shown scene, between the keys the animation document holds for it.
const std::vector<Vec3>& motion_trail(const Scene& scene, const AnimAsset& animation, int32_t clip, MotionTrail& trail,
                                      int32_t bone);

}  // namespace tarnwick::dopus
