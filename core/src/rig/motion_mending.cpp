/*
 * Repairs animation clips in two passes: first single-frame spikes in each bone's track, then
 * knees bent past straight towards the toes and feet twisted too far round the shin. The leg pass
 * measures every frame against hinge axes taken from the rest pose by find_leg_rigs.
 * mend_leg_frame serves both mend_motion, which writes the corrections back, and check_legs, which
 * only measures. World matrices must match the pose they are passed with, so they are rebuilt
 * after each correction.
 */
#include "tarnwick/rig/motion_mending.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/base/parallel.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

// One degree in radians; dividing an angle by it gives degrees.
constexpr float kDeg = 0.017453292f;

void world_of(const Scene& scene, const std::vector<BonePose>& pose, std::vector<Mat4>& world) {
    pose_world_matrices(scene.bones, pose, world);
}

bool leg_in_range(const LegRig& leg, size_t bones) {
    for (int32_t b : {leg.thigh, leg.calf, leg.foot})
        if (b < 0 || size_t(b) >= bones) return false;
    return true;
}

// Spike repair of one bone slot of a clip whose poses hold bones_per_frame
// entries a frame.
uint64_t mend_slot(BonePose* poses, uint64_t slot, uint64_t bones_per_frame, uint64_t frames, float rest_length) {
    // Movement below five percent of the bone's rest length is not treated as a spike; the small
    // floor serves bones of zero length.
    const float tol = std::max(0.05f * rest_length, 1e-6f);
    uint64_t repairs = 0;
    // The first and last frames lack a neighbour and are left alone. Repairs happen in place, so
    // prev may already be a mended frame.
    for (uint64_t c = 1; c + 1 < frames; ++c) {
        const BonePose& prev = poses[(c - 1) * bones_per_frame + slot];
        BonePose& cur = poses[c * bones_per_frame + slot];
        const BonePose& next = poses[(c + 1) * bones_per_frame + slot];
        // A spike must lie far from both neighbours, by more than four times their own separation
        // and at least 15 degrees. With neighbours 2 degrees apart, a frame 40 degrees from each
        // is replaced; with neighbours 10 degrees apart the limit is 40, so it stays. A lasting
        // jump is kept, because the frame after it agrees with the new value.
        const float lim = std::max(4 * quat_angle(prev.rotation, next.rotation), 0.2617994f);
        if (quat_angle(prev.rotation, cur.rotation) > lim && quat_angle(cur.rotation, next.rotation) > lim) {
            cur.rotation = quat_midpoint(prev.rotation, next.rotation);
            ++repairs;
        }
        // Translation is judged apart from rotation, so one frame can add two repairs.
        const float lim_t = std::max(4 * sm::length(sm::sub(next.translation, prev.translation)), tol);
        if (sm::length(sm::sub(cur.translation, prev.translation)) > lim_t &&
            sm::length(sm::sub(next.translation, cur.translation)) > lim_t) {
            cur.translation = sm::mul(sm::add(prev.translation, next.translation), 0.5f);
            ++repairs;
        }
    }
    return repairs;
}

// Guards the direct indexing into the pose array in mend_motion: there must be an entry for each
// of the clip's bones in every frame.
bool poses_cover(const Scene& scene, const AnimClip& clip) {
    const uint64_t b = clip_bone_count(scene, clip);
    return b > 0 && uint64_t(clip.poses.size()) >= b * clip.frame_count;
}

}  // namespace

// The result has a length of about one or exactly zero, which is why callers test it against 0.5.
Vec3 normalized_or_zero(const Vec3& v) {
    const float len = sm::length(v);
    return len > 1e-6f ? sm::mul(v, 1.0f / len) : Vec3{};
}

Vec3 project_on_plane(const Vec3& v, const Vec3& n) { return sm::sub(v, sm::mul(n, sm::dot(v, n))); }

// The angle is signed, counter-clockwise about n, which must be a unit vector: from x to y about z
// is +90 degrees.
float angle_in_plane(const Vec3& a, const Vec3& b, const Vec3& n) {
    const Vec3 pa = project_on_plane(a, n), pb = project_on_plane(b, n);
    return std::atan2(sm::dot(sm::cross(pa, pb), n), sm::dot(pa, pb));
}

float quat_angle(const Vec4& a, const Vec4& b) {
    // q and -q are the same rotation, so the sign of the dot product is dropped. The clamp keeps
    // rounding from pushing acos outside its domain and yielding NaN.
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2 * std::acos(std::min(d, 1.0f));
}

Vec4 quat_midpoint(const Vec4& a, const Vec4& b) {
    const float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // Without the flip, two nearly equal rotations stored with opposite signs would cancel in the
    // sum.
    const Vec4 s = d < 0 ? Vec4{-a.x, -a.y, -a.z, -a.w} : a;
    return quat_normalize({s.x + b.x, s.y + b.y, s.z + b.z, s.w + b.w});
}

Vec4 matrix_rotation(const Mat4& m) {
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    return quat_normalize(r);
}

void rotate_bone_in_world(BonePose& entry, const Mat4& parent_world, const Vec4& r) {
    const Vec4 p = matrix_rotation(parent_world);
    // Conjugating r by the parent's rotation p expresses the world-space turn in the parent's
    // space. The bone's world rotation, p times the new local one, then equals r times the old
    // world rotation.
    entry.rotation = quat_normalize(quat_multiply(quat_multiply(quat_multiply(quat_conjugate(p), r), p), entry.rotation));
}

// Expects world matrices of the rest pose, because the axes stored here are the reference for
// later frames. False means the thigh, calf and foot do not form a direct parent chain; true with
// active unset means the leg exists but gives no usable hinge axis.
bool make_leg_rig(const Scene& scene, const std::vector<Mat4>& world, std::string_view thigh_name,
                  std::string_view calf_name, std::string_view foot_name, std::string_view ball_name, LegRig& leg) {
    leg = LegRig{};
    leg.thigh = scene.find_bone(thigh_name);
    leg.calf = scene.find_bone(calf_name);
    leg.foot = scene.find_bone(foot_name);
    leg.ball = scene.find_bone(ball_name);
    if (leg.thigh < 0 || leg.calf < 0 || leg.foot < 0 || world.size() < scene.bones.size()) return false;
    if (scene.bones[size_t(leg.calf)].parent != leg.thigh || scene.bones[size_t(leg.foot)].parent != leg.calf)
        return false;
    if (leg.ball < 0) return true;
    const Vec3 foot = world[size_t(leg.foot)].translation();
    const Vec3 s = normalized_or_zero(sm::sub(foot, world[size_t(leg.calf)].translation()));
    // The hinge axis is perpendicular to both the shin and the line from foot to ball. A shin
    // along (0,-1,0) and a ball towards (0,0,1) give (-1,0,0). If the two are parallel the axis is
    // zero and the leg stays inactive.
    const Vec3 axis = normalized_or_zero(sm::cross(s, sm::sub(world[size_t(leg.ball)].translation(), foot)));
    leg.active = sm::length(axis) > 0.5f;
    if (!leg.active) return true;
    // Stored in the local spaces of thigh and foot, both copies turn back into the same world
    // vector in the rest pose, so any angle between them in a frame is twist added by the
    // animation.
    leg.knee_axis_in_thigh = quat_rotate(quat_conjugate(matrix_rotation(world[size_t(leg.thigh)])), axis);
    leg.knee_axis_in_foot = quat_rotate(quat_conjugate(matrix_rotation(world[size_t(leg.foot)])), axis);
    return true;
}

LegRigs find_leg_rigs(const Scene& scene) {
    LegRigs legs;
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, rest_pose_of(scene.bones), world);
    legs.left_found = make_leg_rig(scene, world, "thigh_l", "calf_l", "foot_l", "ball_l", legs.left);
    legs.right_found = make_leg_rig(scene, world, "thigh_r", "calf_r", "foot_r", "ball_r", legs.right);
    return legs;
}

// Counts go up whether or not write is set; write only decides if pose and world change. The
// maxima in check record the angles as found, before the correction of that joint.
void mend_leg_frame(const Scene& scene, const LegRig& leg, std::vector<BonePose>& pose, std::vector<Mat4>& world,
                    uint64_t& k, uint64_t& f, bool write, LegCheck& check) {
    if (!leg.active || !leg_in_range(leg, std::min(world.size(), pose.size()))) return;
    auto at = [&](int32_t b) { return world[size_t(b)].translation(); };
    const Vec3 u = normalized_or_zero(sm::sub(at(leg.calf), at(leg.thigh)));
    const Vec3 s = normalized_or_zero(sm::sub(at(leg.foot), at(leg.calf)));
    if (sm::length(u) < 0.5f || sm::length(s) < 0.5f) return;
    const Vec3 axis = normalized_or_zero(quat_rotate(matrix_rotation(world[size_t(leg.thigh)]), leg.knee_axis_in_thigh));
    // Ordinary knee flexion comes out negative about this axis, so a positive angle means the shin
    // has swung forward past the line of the thigh.
    const float a = angle_in_plane(u, s, axis);
    check.max_knee_deg = std::max(check.max_knee_deg, a / kDeg);
    // Knees beyond 10.1 degrees are turned back to 10, which leaves a mended knee clear of the
    // threshold despite rounding. At 30 degrees the turn is 10 - 30 = -20.
    if (a > 0.17627825f) {
        ++k;
        if (write) {
            rotate_bone_in_world(pose[size_t(leg.calf)], world[size_t(leg.thigh)],
                                 quat_from_axis_angle(axis, 0.17453292f - a));
            // Turning the calf also moves the foot, and the twist test below reads both from
            // world.
            world_of(scene, pose, world);
        }
    }
    const Vec3 e = normalized_or_zero(sm::sub(at(leg.foot), at(leg.calf)));
    const Vec3 i = quat_rotate(matrix_rotation(world[size_t(leg.thigh)]), leg.knee_axis_in_thigh);
    const Vec3 t = quat_rotate(matrix_rotation(world[size_t(leg.foot)]), leg.knee_axis_in_foot);
    // When an axis lies almost along the shin its projection is too short to give a dependable
    // angle, so the twist is not judged.
    if (sm::length(project_on_plane(i, e)) < 0.5f || sm::length(project_on_plane(t, e)) < 0.5f) return;
    const float q = angle_in_plane(i, t, e);
    check.max_foot_twist_deg = std::max(check.max_foot_twist_deg, std::fabs(q) / kDeg);
    if (std::fabs(q) > 1.7453293f) {
        ++f;
        if (write) {
            // Twist beyond 100 degrees is reduced to 45 on the same side: 130 is turned by -85,
            // and -120 by +75.
            const float goal = q > 0 ? 0.7853982f : -0.7853982f;
            rotate_bone_in_world(pose[size_t(leg.foot)], world[size_t(leg.calf)], quat_from_axis_angle(e, goal - q));
            world_of(scene, pose, world);
        }
    }
}

uint64_t mend_spikes(AnimClip& clip, const Scene& scene) {
    const uint64_t b = clip_bone_count(scene, clip), n = clip.frame_count;
    if (n <= 2 || b == 0 || uint64_t(clip.poses.size()) < b * n) return 0;
    BonePose* poses = clip.poses.mutable_data();  // detached once, before the workers write
    std::atomic<uint64_t> repairs{0};
    // Each worker touches one bone slot across all frames, so no two write the same pose entry.
    // The shared total is a plain sum, for which relaxed ordering is enough.
    parallel_for_dynamic(b, 1, [&](uint64_t k) {
        // Slots count from the clip's first bone, while rest lengths are looked up by scene bone
        // index.
        const uint64_t bone = uint64_t(clip.first_bone) + k;
        const float length = bone < scene.bones.size() ? sm::length(scene.bones[bone].rest.translation) : 0.0f;
        const uint64_t r = mend_slot(poses, k, b, n, length);
        if (r) repairs.fetch_add(r, std::memory_order_relaxed);
    });
    return repairs.load();
}

MotionMendCounts mend_motion(Scene& scene) {
    MotionMendCounts counts;
    if (scene.bones.empty()) return counts;
    const LegRigs legs = find_leg_rigs(scene);
    for (AnimClip& clip : scene.clips) {
        // Spikes go first, so a one-frame glitch is not mistaken for a bent knee or a twisted
        // foot.
        counts.spikes += mend_spikes(clip, scene);
        const uint64_t b = clip_bone_count(scene, clip);
        if ((!legs.left_found && !legs.right_found) || !poses_cover(scene, clip)) continue;
        BonePose* poses = clip.poses.mutable_data();
        std::atomic<uint64_t> knees{0}, feet{0};
        parallel_for_dynamic(clip.frame_count, 16, [&](uint64_t i) {
            std::vector<BonePose> pose;
            pose_at_frame(scene, clip, uint32_t(i), pose);
            if (pose.size() != scene.bones.size()) return;
            std::vector<Mat4> world;
            pose_world_matrices(scene.bones, pose, world);
            uint64_t k = 0, f = 0;
            LegCheck scratch;
            if (legs.left_found) mend_leg_frame(scene, legs.left, pose, world, k, f, true, scratch);
            if (legs.right_found) mend_leg_frame(scene, legs.right, pose, world, k, f, true, scratch);
            if (k + f > 0) {
                // Only calf and foot are rotated by the mender, so only they are copied back. The
                // pose is indexed by scene bone but the clip holds a sub-range: with first_bone
                // 10, b 20 and frame 3, bone 12 goes to 3 * 20 + 12 - 10 = 62.
                for (const LegRig* leg : {&legs.left, &legs.right})
                    for (int32_t bone : {leg->calf, leg->foot})
                        if (bone >= 0 && uint64_t(bone) >= clip.first_bone &&
                            uint64_t(bone) < uint64_t(clip.first_bone) + b && size_t(bone) < pose.size())
                            poses[i * b + uint64_t(bone) - clip.first_bone] = pose[size_t(bone)];
            }
            if (k) knees.fetch_add(k, std::memory_order_relaxed);
            if (f) feet.fetch_add(f, std::memory_order_relaxed);
        });
        counts.knee_frames += knees.load();
        counts.foot_frames += feet.load();
    }
    // The revision moves only when something was repaired.
    if (counts.spikes || counts.knee_frames || counts.foot_frames) scene.revision += 1;
    return counts;
}

LegCheck check_legs(const Scene& scene, size_t clip_index) {
    LegCheck check;
    if (scene.bones.empty() || clip_index >= scene.clips.size()) return check;
    const AnimClip& clip = scene.clips[clip_index];
    const LegRigs legs = find_leg_rigs(scene);
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
    for (uint32_t i = 0; i < clip.frame_count; ++i) {
        pose_at_frame(scene, clip, i, pose);
        pose_world_matrices(scene.bones, pose, world);
        // Each leg adds on its own, so a frame with two bad knees counts twice.
        if (legs.left_found) mend_leg_frame(scene, legs.left, pose, world, check.knee_frames, check.foot_frames, false, check);
        if (legs.right_found)
            mend_leg_frame(scene, legs.right, pose, world, check.knee_frames, check.foot_frames, false, check);
    }
    return check;
}

}  // namespace tarnwick
