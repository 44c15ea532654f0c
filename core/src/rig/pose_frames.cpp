/*
 * Provides the quaternion arithmetic and whole-skeleton pose operations for rig code, from
 * sampling a clip to finding the body's facing and mirroring a limb onto the other side.
 * Quaternions are stored x, y, z, w, and quat_multiply(a, b) applies b first, so a world rotation
 * is the parent's times the local one. Loops that compose rotations go once through the bones in
 * index order, which works because a parent counts only when it precedes its child. Degenerate
 * input mostly yields an identity, a zero vector or false.
 */
#include "tarnwick/rig/pose_frames.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/scene_math.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr float kPi = 3.14159265358979f;

// A bone whose parent is negative or does not come earlier is treated as a root.
bool valid_parent(const std::vector<Bone>& bones, size_t i) {
    const int32_t p = bones[i].parent;
    return p >= 0 && size_t(p) < i;
}

// World rotations of a pose: each local rotation, multiplied on the left by
// the parent's world rotation when the parent precedes the bone.
std::vector<Vec4> world_rotations_of(const std::vector<Bone>& bones, const std::vector<BonePose>& pose) {
    std::vector<Vec4> w(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Vec4 local = i < pose.size() ? pose[i].rotation : bones[i].rest.rotation;
        w[i] = valid_parent(bones, i) ? quat_multiply(w[size_t(bones[i].parent)], local) : local;
    }
    return w;
}

}  // namespace

std::vector<BonePose> rest_pose_of(const std::vector<Bone>& bones) {
    std::vector<BonePose> pose;
    pose.reserve(bones.size());
    for (const Bone& b : bones) pose.push_back(b.rest);
    return pose;
}

void Scene::sample_pose(int64_t clip, uint32_t frame, std::vector<BonePose>& out) const {
    // Starting from the rest pose means a negative or out-of-range clip index, or a clip without
    // frames, simply yields the rest pose.
    out.assign(bones.size(), BonePose{});
    for (size_t i = 0; i < bones.size(); ++i) out[i] = bones[i].rest;
    if (clip < 0 || uint64_t(clip) >= clips.size()) return;
    const AnimClip& c = clips[size_t(clip)];
    if (c.frame_count == 0) return;
    // Frames past the end hold the last one.
    pose_at_frame(*this, c, std::min(frame, c.frame_count - 1), out);
}

// Returns the index actually used, which differs from the argument when that lies past the end and
// a clip is appended. The largest size_t signals refusal: no bones, or a pose of another size.
size_t Scene::set_pose_clip(size_t index, std::span<const BonePose> pose) {
    constexpr size_t kRefused = std::numeric_limits<size_t>::max();
    if (bones.empty() || pose.size() != bones.size()) return kRefused;
    if (index >= clips.size()) {
        clips.emplace_back();
        index = clips.size() - 1;
    }
    AnimClip& c = clips[index];
    // A default-constructed clip supplies the field values, so a reused clip keeps none of its old
    // timing or bone range.
    const AnimClip fresh;
    c.name = "Pose";
    c.frame_count = 1;
    c.duration = fresh.duration;
    c.first_bone = fresh.first_bone;
    c.bone_count = fresh.bone_count;
    c.root_motion_bone = fresh.root_motion_bone;
    std::vector<BonePose>& poses = c.poses.write();
    poses.assign(pose.begin(), pose.end());
    c.root_track.reset();
    revision += 1;
    caches.clear_validity();
    return index;
}

// The vector runs from b to a. A missing bone gives zero, so callers can add up several pairs
// without testing each one.
Vec3 bone_offset(const std::vector<Mat4>& world, int32_t a, int32_t b) {
    if (a < 0 || b < 0 || size_t(a) >= world.size() || size_t(b) >= world.size()) return {};
    return sm::sub(world[size_t(a)].translation(), world[size_t(b)].translation());
}

// Collects from the bone upwards, then reverses, so the result starts at the farthest ancestor and
// ends with index. For a chain 0-1-2-3, index 3 and count 3 give {1, 2, 3}.
std::vector<int32_t> ancestor_chain(const std::vector<Bone>& bones, int32_t index, int32_t count) {
    std::vector<int32_t> chain;
    if (index < 0 || size_t(index) >= bones.size() || count < 1) return chain;
    int32_t at = index;
    chain.push_back(at);
    while (int32_t(chain.size()) < count) {
        const int32_t p = bones[size_t(at)].parent;
        // Requiring strictly falling indices also guarantees an end if the parent links form a
        // loop.
        if (p < 0 || p >= at) break;
        at = p;
        chain.push_back(at);
    }
    return {chain.rbegin(), chain.rend()};
}

Vec4 bone_world_rotation(int32_t index, const std::vector<Bone>& bones, const std::vector<BonePose>& pose) {
    if (index < 0 || size_t(index) >= bones.size()) return quat_identity();
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(world[size_t(index)], t, r, s);
    return r;
}

Vec4 quat_identity() { return {0, 0, 0, 1}; }

Vec4 quat_conjugate(const Vec4& q) { return {-q.x, -q.y, -q.z, q.w}; }

Vec4 quat_multiply(const Vec4& a, const Vec4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Vec4 quat_normalize(const Vec4& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero, infinite or NaN length would spoil the division, so such input becomes the identity.
    if (!std::isfinite(len) || len <= 1e-8f) return quat_identity();
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Vec3 quat_rotate(const Vec4& q, const Vec3& v) {
    // v + 2w (u x v) + 2 u x (u x v), u the vector part.
    const Vec3 u{q.x, q.y, q.z};
    // This shortened form holds only for unit quaternions.
    const Vec3 t = sm::mul(sm::cross(u, v), 2.0f);
    return sm::add(sm::add(v, sm::mul(t, q.w)), sm::cross(u, t));
}

Vec4 quat_from_axis_angle(const Vec3& axis, float angle) {
    const Vec3 a = normalize_or_up(axis);
    const float s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

Vec3 any_perpendicular(const Vec3& v) {
    // The helper axis must not be nearly parallel to v, or the cross product would vanish. For a
    // unit v along x, the y axis is chosen and the result is z.
    const Vec3 h = std::fabs(v.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    return normalize_or_up(sm::cross(v, h));
}

Vec4 quat_between(const Vec3& a_in, const Vec3& b_in) {
    const Vec3 a = normalize_or_up(a_in), b = normalize_or_up(b_in);
    const float d = sm::dot(a, b);
    if (d >= 0.9999999f) return quat_identity();
    // For opposite vectors both the cross product and 1 + d approach zero, leaving no axis; a half
    // turn about any perpendicular, with w zero, does the job.
    if (d <= -0.9999f) {
        const Vec3 p = any_perpendicular(a);
        return {p.x, p.y, p.z, 0};
    }
    const Vec3 c = sm::cross(a, b);
    // The cross product has length sin(t) and w is 1 + cos(t), which are in the ratio of sin(t/2)
    // to cos(t/2), so normalizing gives the half-angle form without trigonometry. At 90 degrees
    // both are 1 and become 0.707.
    return quat_normalize({c.x, c.y, c.z, 1 + d});
}

void quat_to_axis_angle(const Vec4& q_in, Vec3& axis, float& angle) {
    const Vec4 q = quat_normalize(q_in);
    const float s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (s <= 1e-8f) {
        axis = {0, 0, 1};
        angle = 0;
        return;
    }
    axis = {q.x / s, q.y / s, q.z / s};
    angle = 2 * std::atan2(s, q.w);
    // atan2 of a non-negative s gives up to a full turn; folding picks the shorter way, so 270
    // degrees becomes -90.
    if (angle > kPi) angle -= 2 * kPi;
}

// Nothing is projected here, so a and b must already be perpendicular to a unit axis for the
// result to be the true angle between them.
float signed_angle(const Vec3& a, const Vec3& b, const Vec3& axis) {
    return std::atan2(sm::dot(sm::cross(a, b), axis), sm::dot(a, b));
}

// Mirroring a rotation keeps the part of its axis along the unit plane normal n and negates the
// rest. With n along x, (x, y, z, w) becomes (x, -y, -z, w).
Vec4 reflect_rotation(const Vec4& q, const Vec3& n) {
    const Vec3 v{q.x, q.y, q.z};
    const Vec3 r = sm::sub(sm::mul(n, 2 * sm::dot(v, n)), v);
    return quat_normalize({r.x, r.y, r.z, q.w});
}

bool body_frame(const StandardBoneMap& map, const std::vector<Bone>& bones, const std::vector<Mat4>& world,
                bool use_spine, Vec3& facing, Vec3& up_out) {
    const int32_t bottom = map.pelvis;
    int32_t top = map.neck_01 >= 0 ? map.neck_01 : map.head;
    if (use_spine && map.spine >= 0) top = map.spine;
    const auto in_range = [&](int32_t i) { return i >= 0 && size_t(i) < world.size(); };
    if (!in_range(bottom) || !in_range(top) || bottom == top) return false;
    Vec3 up = bone_offset(world, top, bottom);
    if (sm::length(up) == 0) return false;
    up = normalize_or_up(up);
    // Removing the part along up leaves a sideways vector at right angles to it, so tilted hips do
    // not skew the facing.
    auto drop_up = [&](const Vec3& v) { return sm::sub(v, sm::mul(up, sm::dot(v, up))); };
    Vec3 side = bone_offset(world, map.thigh_l, map.thigh_r);
    // With use_spine only the thighs decide the side; otherwise shoulders and clavicles are added
    // in.
    if (!use_spine) {
        side = sm::add(side, bone_offset(world, map.upperarm_l, map.upperarm_r));
        side = sm::add(side, bone_offset(world, map.clavicle_l, map.clavicle_r));
    }
    side = drop_up(side);
    // When the standard pairs give no direction, every mirrored pair is summed instead. Taking
    // only bones of the positive side counts each pair once; from both sides the offsets would
    // cancel.
    if (sm::length(side) == 0) {
        const std::vector<int32_t> mirror = mirror_bone_map(bones);
        for (size_t i = 0; i < mirror.size() && i < world.size(); ++i)
            if (mirror[i] >= 0 && bone_name_side(bones[i].name) > 0)
                side = sm::add(side, bone_offset(world, int32_t(i), mirror[i]));
        side = drop_up(side);
    }
    if (sm::length(side) == 0) return false;
    side = normalize_or_up(side);
    // With side along x and up along y, the facing is z.
    facing = normalize_or_up(sm::cross(side, up));
    up_out = up;
    return true;
}

bool body_facing(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, Vec3& facing, Vec3& up) {
    if (bones.empty() || pose.size() < bones.size()) return false;
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    const StandardBoneMap map = map_standard_bones(bones);
    if (map.pelvis < 0 || map.head < 0) return false;
    return body_frame(map, bones, world, false, facing, up);
}

PoseFrameCache make_pose_frame_cache(const std::vector<Bone>& bones) {
    PoseFrameCache cache;
    // The cache keeps a pointer to the caller's vector, which must outlive it and stay in place.
    cache.bones = &bones;
    cache.map = map_standard_bones(bones);
    pose_world_matrices(bones, rest_pose_of(bones), cache.rest_world);
    return cache;
}

// Copies the pose of the bone at index and its descendants onto their counterparts on the other
// side. Only rotations change, and a bone whose name has no side is refused.
bool mirror_pose(const std::vector<Bone>& bones, std::vector<BonePose>& pose, int32_t index) {
    if (index < 0 || size_t(index) >= bones.size() || pose.size() != bones.size()) return false;
    const int32_t s = bone_name_side(bones[size_t(index)].name);
    if (s == 0) return false;
    const std::vector<BonePose> rest = rest_pose_of(bones);
    std::vector<Mat4> rest_world;
    pose_world_matrices(bones, rest, rest_world);
    const std::vector<Vec4> rest_rot = world_rotations_of(bones, rest);
    const std::vector<Vec4> cur_rot = world_rotations_of(bones, pose);
    const std::vector<int32_t> mirror = mirror_bone_map(bones);
    Vec3 n{};
    for (size_t i = 0; i < bones.size(); ++i)
        if (mirror[i] >= 0 && bone_name_side(bones[i].name) > 0)
            n = sm::add(n, bone_offset(rest_world, int32_t(i), mirror[i]));
    if (sm::length(n) == 0) return false;
    n = normalize_or_up(n);
    std::vector<bool> marked(bones.size(), false);
    marked[size_t(index)] = true;
    // Parents come first, so one pass marks the whole subtree.
    for (size_t i = 0; i < bones.size(); ++i)
        if (valid_parent(bones, i) && marked[size_t(bones[i].parent)]) marked[i] = true;
    std::vector<Vec4> w = cur_rot;
    for (size_t i = 0; i < bones.size(); ++i) {
        const bool has_parent = valid_parent(bones, i);
        const int32_t m = mirror[i];
        if (m >= 0 && bone_name_side(bones[i].name) == -s && marked[size_t(m)]) {
            // The world-space change from rest is mirrored rather than the rotation itself, so the
            // two sides may have differently oriented rest axes. It reads cur_rot, the rotations
            // from before any edit.
            const Vec4 delta = quat_multiply(cur_rot[size_t(m)], quat_conjugate(rest_rot[size_t(m)]));
            w[i] = quat_normalize(quat_multiply(reflect_rotation(delta, n), rest_rot[i]));
            pose[i].rotation = has_parent
                                   ? quat_normalize(quat_multiply(quat_conjugate(w[size_t(bones[i].parent)]), w[i]))
                                   : w[i];
        } else {
            // Other bones keep their local rotation, but their world rotation is recomputed
            // because a mirrored ancestor may have moved them, and later children divide by it.
            w[i] = has_parent ? quat_multiply(w[size_t(bones[i].parent)], pose[i].rotation) : pose[i].rotation;
        }
    }
    return true;
}

}  // namespace tarnwick
