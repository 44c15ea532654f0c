// Pose frames: what the pose tools share. The rest pose, quaternion and
// vector helpers (quaternions x, y, z, w; quat_multiply(a, b) is the Hamilton
// product a then b), the body frame (which way is up and which way a figure
// faces), a cache of one skeleton's rest facts, and mirroring a limb's pose
// onto the other side. World matrices of a pose are pose_world_matrices
// (scene/pose.h).
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Every bone's rest translation, rotation and scale.
std::vector<BonePose> rest_pose_of(const std::vector<Bone>& bones);

// World position of bone a minus that of bone b; zero when either index is
// negative or past the matrices.
Vec3 bone_offset(const std::vector<Mat4>& world, int32_t a, int32_t b);

// Bone `index` and its ancestors, at most `count`, root-most first; empty
// for an index that is not a bone or a count below 1. A parent index that
// does not precede its child ends the walk.
std::vector<int32_t> ancestor_chain(const std::vector<Bone>& bones, int32_t index, int32_t count);

// The rotation of the bone's world matrix in the pose; the identity for an
// index that is not a bone.
Vec4 bone_world_rotation(int32_t index, const std::vector<Bone>& bones, const std::vector<BonePose>& pose);

Vec4 quat_identity();
Vec4 quat_conjugate(const Vec4& q);
Vec4 quat_multiply(const Vec4& a, const Vec4& b);
// q / |q|; the identity when |q| is not finite or at most 1e-8.
Vec4 quat_normalize(const Vec4& q);
Vec3 quat_rotate(const Vec4& q, const Vec3& v);
// Radians; the axis through normalize_or_up.
Vec4 quat_from_axis_angle(const Vec3& axis, float angle);
// The turn from direction a onto b; a half turn about any_perpendicular(a)
// for opposite directions.
Vec4 quat_between(const Vec3& a, const Vec3& b);
// Axis (0, 0, 1) and angle 0 for no turn; the angle in (-pi, pi].
void quat_to_axis_angle(const Vec4& q, Vec3& axis, float& angle);
Vec3 any_perpendicular(const Vec3& v);
float signed_angle(const Vec3& a, const Vec3& b, const Vec3& axis);
// The rotation mirrored across the plane whose unit normal is n.
Vec4 reflect_rotation(const Vec4& q, const Vec3& n);

// Up (pelvis towards the neck, the head, or with use_spine the lowest spine
// bone) and facing (the figure's left crossed with up) of a posed skeleton
// from its world matrices. False when the bones to measure are missing or
// coincide.
bool body_frame(const StandardBoneMap& map, const std::vector<Bone>& bones, const std::vector<Mat4>& world,
                bool use_spine, Vec3& facing, Vec3& up);

// body_frame of a pose (use_spine false); false for an empty skeleton, a
// pose shorter than the bones or a skeleton without both pelvis and head.
bool body_facing(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, Vec3& facing, Vec3& up);

// One skeleton's facts for one query.
struct PoseFrameCache {
    const std::vector<Bone>* bones = nullptr;
    StandardBoneMap map;
    std::vector<Mat4> rest_world;
};
PoseFrameCache make_pose_frame_cache(const std::vector<Bone>& bones);

// Mirrors the rotations of the subtree under bone `index` onto its mirror
// bones on the other side of the body. False, pose unchanged, for an index
// that is not a bone, a pose that is not one entry per bone, a bone without
// a side or a skeleton without left/right pairs.
bool mirror_pose(const std::vector<Bone>& bones, std::vector<BonePose>& pose, int32_t index);

}  // namespace tarnwick
