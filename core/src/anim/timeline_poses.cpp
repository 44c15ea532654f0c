/*
 * Turns keyed timeline layers into bone poses, for one moment or baked into a clip. A source pose
 * comes from a clip frame or, without a usable clip, from the rest pose; apply_timeline_to_pose
 * then blends the normal layers over it and adds the additive ones. Rotations are blended as Euler
 * degrees but stored as quaternions, so the two conversion functions must stay exact inverses in
 * axis order.
 */
#include "tarnwick/anim/timeline_poses.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr float kDegrees = 57.29578f;
constexpr float kRadians = 1.0f / kDegrees;

float lerp(float a, float b, float w) { return (b - a) * w + a; }

// The half angle is what a unit quaternion stores: 90 degrees about axis 2 gives z = w = 0.7071.
Vec4 axis_quat(int axis, float degrees) {
    const float h = degrees * kRadians * 0.5f;
    Vec4 q{0, 0, 0, std::cos(h)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}

}  // namespace

// The product order is Z, Y, X from left to right. quat_to_euler_degrees is derived for this
// order, so changing one means changing the other.
Vec4 euler_degrees_to_quat(const Vec3& d) {
    return quat_multiply(axis_quat(2, d.z), quat_multiply(axis_quat(1, d.y), axis_quat(0, d.x)));
}

// Expects a unit quaternion. Y always comes back within 90 degrees of zero, so angles may return
// in another form: (0, 120, 0) becomes (180, 60, 180), the same rotation.
Vec3 quat_to_euler_degrees(const Vec4& q) {
    const float x = std::atan2(2 * (q.w * q.x + q.y * q.z), 1 - 2 * (q.x * q.x + q.y * q.y));
    // Rounding can push the sine slightly past 1, where asin would yield NaN.
    const float y = std::asin(std::clamp(2 * (q.w * q.y - q.z * q.x), -1.0f, 1.0f));
    const float z = std::atan2(2 * (q.w * q.z + q.x * q.y), 1 - 2 * (q.y * q.y + q.z * q.z));
    return {x * kDegrees, y * kDegrees, z * kDegrees};
}

std::vector<Vec4> pose_world_rotations(const std::vector<Bone>& bones, const std::vector<BonePose>& pose) {
    std::vector<Vec4> out(bones.size(), quat_identity());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Vec4 own = i < pose.size() ? pose[i].rotation : bones[i].rest.rotation;
        const int32_t p = bones[i].parent;
        // One pass is enough when parents precede their children. A parent index that is negative
        // or not below i makes the bone a root.
        out[i] = p >= 0 && size_t(p) < i ? quat_multiply(out[size_t(p)], own) : own;
    }
    return out;
}

bool has_actor_keys(const Timeline& tracks) {
    for (const Track& t : tracks) {
        if (!t.enabled || !(t.weight > 0)) continue;
        for (const Curve& c : track_curves(t))
            if (c.target_kind == kTargetBone && !c.keys.empty()) return true;
    }
    return false;
}

Curve& bone_curve(Track& track, int32_t bone, uint8_t property) {
    return track_curve(track, kTargetBone, bone, property);
}

void apply_timeline_to_pose(const Scene& scene, const Timeline& tracks, float time, std::vector<BonePose>& pose) {
    const size_t n = std::min(scene.bones.size(), pose.size());
    for (size_t i = 0; i < n; ++i) {
        BonePose& p = pose[i];
        const PropertySet set = evaluate_property_tracks(tracks, kTargetBone, uint32_t(i), time, kTrackNormal);
        if (any_weight_positive(set)) {
            const float* v = set.values;
            const float* w = set.weights;
            p.translation = {lerp(p.translation.x, v[0], w[0]), lerp(p.translation.y, v[1], w[1]),
                             lerp(p.translation.z, v[2], w[2])};
            p.scale = {lerp(p.scale.x, v[6], w[6]), lerp(p.scale.y, v[7], w[7]), lerp(p.scale.z, v[8], w[8])};
            // Skipping the Euler round trip when no rotation is keyed keeps the stored quaternion
            // unchanged.
            if (w[3] > 0 || w[4] > 0 || w[5] > 0) {
                const Vec3 e = quat_to_euler_degrees(p.rotation);
                p.rotation = euler_degrees_to_quat({lerp(e.x, v[3], w[3]), lerp(e.y, v[4], w[4]), lerp(e.z, v[5], w[5])});
            }
        }
        // Evaluated after the normal blend, so offsets land on its result. Weight scales the
        // offset: 0.5 of 10 degrees turns by 5. Scale channels are not applied here.
        const PropertySet add = evaluate_property_tracks(tracks, kTargetBone, uint32_t(i), time, kTrackAdditive);
        if (any_weight_positive(add)) {
            const float* v = add.values;
            const float* w = add.weights;
            p.translation.x += w[0] * v[0];
            p.translation.y += w[1] * v[1];
            p.translation.z += w[2] * v[2];
            p.rotation = quat_normalize(
                quat_multiply(euler_degrees_to_quat({w[3] * v[3], w[4] * v[4], w[5] * v[5]}), p.rotation));
        }
    }
}

namespace {

uint32_t frame_at(const AnimClip& clip, float time) {
    // Nearest frame at 30 per second, held at both ends: 0.52 s is 15.6, so frame 16, or frame 9
    // in a ten-frame clip. The clip needs at least one frame, which source_pose checks.
    const double f = std::round(std::max(double(time), 0.0) * 30.0);
    return uint32_t(std::min(double(clip.frame_count - 1), f));
}

void source_pose(const Scene& scene, int64_t clip, float time, std::vector<BonePose>& pose) {
    if (clip >= 0 && size_t(clip) < scene.clips.size() && scene.clips[size_t(clip)].frame_count > 0) {
        const AnimClip& c = scene.clips[size_t(clip)];
        pose_at_frame(scene, c, frame_at(c, std::isfinite(time) ? time : 0.0f), pose);
    } else {
        pose = rest_pose_of(scene.bones);
    }
}

}  // namespace

void pose_at_time(const Scene& scene, int64_t clip, const Timeline& tracks, float time, std::vector<BonePose>& pose) {
    source_pose(scene, clip, time, pose);
    // Additive layers are left out here, whereas bake_timeline_clip passes its tracks on
    // unfiltered.
    Timeline normal;
    for (const Track& t : tracks)
        if (t.group != kTrackAdditive) normal.push_back(t);
    apply_timeline_to_pose(scene, normal, time, pose);
}

AnimClip bake_timeline_clip(std::string name, const Scene& scene, int64_t clip, const Timeline& tracks, float start,
                            float end) {
    AnimClip out;
    out.name = std::move(name);
    if (scene.bones.empty() || !std::isfinite(start) || !std::isfinite(end) || start > end) return out;
    // Both ends count: 0 to 1 s gives 31 frames, and start equal to end gives one. Staying in
    // double lets the budget test run before the narrowing cast.
    const double frames = std::round((double(end) - double(start)) * 30.0) + 1.0;
    const double poses = frames * double(scene.bones.size());
    if (!(poses <= double(clip_pose_budget))) return out;
    const uint32_t f_count = uint32_t(frames);
    std::vector<BonePose> all;
    all.reserve(size_t(f_count) * scene.bones.size());
    std::vector<BonePose> pose;
    for (uint32_t l = 0; l < f_count; ++l) {
        // Computed from the start each time, so rounding errors do not build up over a long bake.
        const float t = float(double(start) + double(l) / 30.0);
        source_pose(scene, clip, t, pose);
        apply_timeline_to_pose(scene, tracks, t, pose);
        all.insert(all.end(), pose.begin(), pose.end());
    }
    out.frame_count = f_count;
    out.duration = float(double(f_count - 1) / 30.0);
    out.first_bone = 0;
    out.bone_count = uint32_t(scene.bones.size());
    out.poses = std::move(all);
    return out;
}

}  // namespace tarnwick
