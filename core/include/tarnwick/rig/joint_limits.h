// Joint limits: up to five angular limits per standard bone (hinge axes
// measured against the body frame, a bending-plane limit, swing and twist
// against the rest pose), rotating a bone back into them with soft limits,
// and the two measures the viewer shows (how far out, how much room left).
// Angles are radians; the fixed tables are written in degrees.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tarnwick/rig/pose_frames.h"

namespace tarnwick {

struct HingeAxisSpec {
    uint8_t axis_kind;       // 0 the parent's segment, 1 the body's down, 2 the body's up
    uint8_t reference_kind;  // 0 facing, 1 backwards, 2 the outward side, 3 the body's left
    float min_deg, max_deg, extra_deg;
};

struct HingeSpec {
    std::string_view bone;
    std::string_view child;  // the bone that continues the limb
    uint8_t axis_count;      // 1 or 2
    HingeAxisSpec axes[2];
};

struct SwingTwistLimit {
    std::string_view bone;
    float swing_deg, twist_deg;  // 0 for no limit of that kind
};

// The hinge row and the swing-twist row of a standard name ("spine" for any
// spine bone); null when the table has none.
const HingeSpec* find_hinge_spec(std::string_view name);
const SwingTwistLimit* find_swing_twist_limit(std::string_view name);

struct JointAxisLimit {
    bool active = false;
    bool one_sided = false;  // only the maximum applies, the minimum is 0
    float angle = 0, min = 0, max = 0;
    float weight = 1;
    float margin_low = 0, margin_high = 0;  // 0: derived from the range
    Vec3 axis{0, 0, 1};                     // turning the bone about it raises the angle
};

// Entries 0 and 1 the hinge axes in row order, 2 the bending plane of a
// one-axis hinge, 3 the swing and 4 the twist.
using JointLimitSet = std::array<JointAxisLimit, 5>;

struct AxisFrame {
    Vec3 hinge_normal{0, 0, 1};  // B
    Vec3 axis{0, -1, 0};         // A
    Vec3 reference{0, 0, 1};     // R, perpendicular to A
    float min = 0, max = 0, angle = 0;
    float ratio = 1;
    Vec3 correction_axis{0, 0, 1};
    bool outward = false;  // the angle is the segment's lean out of its plane towards R
};

struct AxisFrames {
    Vec3 position;
    float length = 0;  // of the segment from the bone to its child
    uint32_t count = 0;
    AxisFrame frames[2];
};

// Appends the measured axis frames of bone `bone` for its hinge row; false
// when the bone has no valid parent, the body frame cannot be formed or a
// segment has no length.
bool limb_axis_frames(const StandardBoneMap& map, const std::vector<Bone>& bones, const std::vector<Mat4>& world,
                      int32_t bone, const HingeSpec& hinge, int32_t child, AxisFrames& out);

// The axis frames of one bone in a pose, for the viewer; no frames without a
// hinge row, for an index that is not a bone or a pose shorter than the bones.
AxisFrames bone_axis_frames(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t bone);

// One rotation axis of a joint as the viewer draws it: the plane the bone
// turns in (unit u and v; the angle a points along cos(a) u + sin(a) v), its
// range and the current angle.
struct JointRingAxis {
    Vec3 u{1, 0, 0}, v{0, 1, 0};
    float min = 0, max = 0, angle = 0;
};

struct JointRingAxes {
    Vec3 centre;       // the joint in the world
    float radius = 0;  // the length of the segment to the child that continues the limb
    uint32_t count = 0;
    JointRingAxis axes[2];
};

// The rotation axes of joint `joint` in a pose, from its hinge row: up to
// two, none for a bone without a row, without a parent or child, with a
// segment of no length, or a pose shorter than the bones.
JointRingAxes joint_ring_axes(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t joint);

// The child that continues the limb: with a hinge row the child of its child
// name (else -1); without, a child of a preferred name, else the child with
// the longest rest translation; -1 without children.
int32_t preferred_child(const std::vector<std::string>& names, const std::vector<Bone>& bones, int32_t bone,
                        const HingeSpec* hinge);

// The normal of a joint's bending plane, found in the rest pose and carried
// into the current one; false when the plane cannot be formed.
bool bend_normal(const StandardBoneMap& map, const std::vector<Bone>& bones, const std::vector<Mat4>& world,
                 const std::vector<Mat4>& rest_world, int32_t joint, bool is_leg, Vec3& normal);

JointLimitSet joint_limit_set(const StandardBoneMap& map, const std::vector<Bone>& bones,
                              const std::vector<BonePose>& pose, const std::vector<Mat4>& world,
                              const std::vector<Mat4>& rest_world, int32_t bone);

// Rotates bone `bone` of `pose` into its limits; with a reference pose of the
// same length the soft limits apply against it. True when anything turned.
bool apply_joint_limits(const PoseFrameCache& cache, std::vector<BonePose>& pose, int32_t bone,
                        const std::vector<BonePose>* reference);
bool clamp_bone_to_limits(const std::vector<Bone>& bones, std::vector<BonePose>& pose,
                          const std::vector<BonePose>& reference_pose, int32_t bone);

// The largest amount by which an active full-weight limit is exceeded; 0 when
// none is.
float limit_excess(const JointLimitSet& set);
float bone_limit_excess(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t bone);

// Per entry the room left to the nearer limit in soft margins (negative when
// outside); FLT_MAX for an inactive entry or one below full weight.
std::array<float, 5> limit_headroom(const JointLimitSet& set);
std::array<float, 5> bone_limit_headroom(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                         int32_t bone);

// Turns one bone of a pose about a world axis by `angle`.
void rotate_bone_about(const std::vector<Bone>& bones, std::vector<BonePose>& pose, int32_t bone,
                       const Vec3& axis, float angle);

// side 0 the low margin, 1 the high one.
float soft_margin(const JointAxisLimit& entry, int side);
// start + delta, eased so that it approaches `limit` within the last
// `margin` and never passes it.
float soft_limit(float start, float delta, float limit, float margin);
float limit_blend(float x);
float angle_in_arc(float angle, float min, float max);
float axis_excess(const JointAxisLimit& entry);

}  // namespace tarnwick
