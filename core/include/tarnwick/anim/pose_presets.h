// Whole-body pose presets and hand shapes: "Stand", "Sit", "Walk", "T" and
// "A" aim ten limb bones in directions relative to the body (forward, up and
// the figure's side) from the rest pose and set the figure back on the
// ground at its feet's rest height; "Fist", "Open" and "Point" are five
// finger curls and a spread. Bones are found by their standard names, or,
// on a skeleton whose names give no joint at all, by the shape guess.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// One aim: the bone turned so that the direction to its child points along
// forward x f + up x u + side x s (s mirrored for a bone of the right side).
struct PresetEntry {
    std::string_view bone;   // empty: the entry is skipped
    std::string_view child;
    float forward = 0, up = 0, side = 0;
};
using PosePreset = std::array<PresetEntry, 10>;

// The presets by panel id: 793 "Stand", 794 "Sit", 795 "Walk", 796 "T",
// 797 "A"; null for any other id.
const PosePreset* pose_preset_for(uint32_t id);

// Fills `pose` with the preset built on the skeleton's rest pose and
// grounded. False, `pose` the rest pose, when the body's facing cannot be
// found (no pelvis or no head). Entries whose bones are missing are skipped;
// without feet the pelvis is not moved.
bool build_pose_preset(const std::vector<Bone>& bones, bool z_up, const PosePreset& preset,
                       std::vector<BonePose>& pose);

// The feet a figure stands on: the bones named foot_l, foot_r, ball_l and
// ball_r, -1 for each one the skeleton lacks.
std::array<int32_t, 4> foot_joints(const std::vector<Bone>& bones);
// The lowest height along `up` of those feet in the world matrices of a
// pose; the largest float when none of them is there.
float lowest_foot(const std::vector<Mat4>& world, const std::array<int32_t, 4>& feet, const Vec3& up);

struct HandShape {
    std::array<float, 5> curls{};  // thumb .. little, 0 straight, 1 curled
    float spread = 0;
};

// The shapes by panel id: 790 "Fist", 791 "Open", 792 "Point"; null for any
// other id.
const HandShape* hand_shape_for(uint32_t id);

// The mean of the five curls ("Curl" on the hand card).
float hand_shape_curl(const HandShape& shape);

// The shape after the sliders moved from (last_curl, last spread) to
// (curl, spread): each curl raised by curl - last_curl and clamped to [0, 1],
// the spread taken as it is.
HandShape hand_shape_after_sliders(const HandShape& last, float last_curl, float curl, float spread);

// The skeleton with every bone that plays a joint of the retarget joint
// table renamed to the joint's standard name ("pelvis", "upperarm_l", ...);
// the shape guess names them when no bone name names any joint.
std::vector<Bone> bones_with_standard_names(const std::vector<Bone>& bones, bool z_up);

}  // namespace tarnwick
