// Keying an edited pose into the timeline's "Pose" track: the bones the
// user changed (or every bone when nothing changed and none is selected)
// get rotation keys, a moved root its translation keys, and on the additive
// Pose track optional hold keys keep the offset to a window around the key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick {

inline constexpr const char* kPoseTrackName = "Pose";

struct PoseKeying {
    std::span<const BonePose> edited;     // the pose as the user left it, one entry a bone
    std::span<const BonePose> evaluated;  // the pose the timeline gives at `time`
    std::span<const BonePose> base;       // the pose under an additive Pose track
    float time = 0;                       // seconds
    int32_t selected = -1;                // the selected bone, -1 none
    float hold_width = 0;                 // seconds; 0 places no hold keys
    float hold_limit = -1;                // a time the hold window ends by; below 0 none
};

// Keys the pose at `time` and returns how many bones were keyed; 0, the
// tracks untouched, when the edited or evaluated pose does not hold one
// entry per bone of the scene (a base pose is needed only on an additive
// Pose track), or when the time or hold values are not finite.
int32_t key_pose(Timeline& tracks, const Scene& scene, const PoseKeying& in);

// Hold keys (kind hold, value 0) on one curve around a key at `a`: the ones
// no longer needed near `a` go, and new ones hold the offset from `w` after
// the previous key and `w` before the next key, and at the window's ends
// `s` and `e` when given. A hold key is never placed on a real key's time.
void place_hold_keys(Curve& curve, float a, std::optional<float> s, std::optional<float> e, float w);

}  // namespace tarnwick
