/*
 * Finds the spans of a clip in which a foot stays slow and near the ground, and pins the foot to
 * one spot over them. detect_foot_plants samples each foot's world track and judges it against
 * limits scaled by the skeleton's rest height, giving each span its median position.
 * hold_foot_plants takes such spans and rewrites the clip's poses in place, solving the joint's
 * ancestor chain towards that position and fading the change in and out around the span.
 */
#include "tarnwick/rig/foot_plants.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "scene/scene_math.h"
#include "tarnwick/rig/limb_solver.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

// Poses lie frame after frame, one per bone; the 64-bit product cannot wrap for large clips.
bool poses_cover(const AnimClip& clip, uint64_t bones_per_frame) {
    return uint64_t(clip.poses.size()) >= uint64_t(clip.frame_count) * bones_per_frame;
}

}  // namespace

float up_coordinate(const Vec3& point, const Scene& scene) { return scene.z_up == 1 ? point.z : point.y; }

// Measures the spread of joint heights, not of any mesh. A single bone gives 0, which
// detect_foot_plants treats as nothing to scale by.
float rest_height(const Scene& scene) {
    if (scene.bones.empty()) return 0;
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, rest_pose_of(scene.bones), world);
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (const Mat4& m : world) {
        const float h = up_coordinate(m.translation(), scene);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    return hi - lo;
}

// Returns one position per frame, or an empty track for a bad bone index or a clip with too few
// poses.
std::vector<Vec3> joint_world_track(const Scene& scene, const AnimClip& clip, int32_t bone) {
    std::vector<Vec3> track;
    if (bone < 0 || size_t(bone) >= scene.bones.size()) return track;
    if (!poses_cover(clip, clip_bone_count(scene, clip))) return track;
    track.reserve(clip.frame_count);
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
    for (uint32_t i = 0; i < clip.frame_count; ++i) {
        pose_at_frame(scene, clip, i, pose);
        pose_world_matrices(scene.bones, pose, world);
        track.push_back(world[size_t(bone)].translation());
    }
    return track;
}

// Takes the median of each component separately, so one stray frame barely moves the result, which
// need not equal an input point. An even count takes the upper middle: 1, 2, 5, 9 gives 5.
Vec3 median_position(std::span<const Vec3> points) {
    if (points.empty()) return {};
    const size_t n = points.size(), mid = n / 2;
    std::vector<float> v(n);
    auto pick = [&](float Vec3::*c) {
        for (size_t i = 0; i < n; ++i) v[i] = points[i].*c;
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
        return v[mid];
    };
    const float x = pick(&Vec3::x), y = pick(&Vec3::y), z = pick(&Vec3::z);
    return {x, y, z};
}

std::vector<FootPlant> detect_foot_plants(const Scene& scene, const AnimClip& clip, std::span<const int32_t> feet,
                                          const PlantDetectSettings& settings) {
    std::vector<FootPlant> plants;
    const float body = rest_height(scene);
    if (!(body > 0) || clip.frame_count < 2 || !(clip.duration > 0)) return plants;
    // Frames mark the ends of intervals, so 31 frames over one second is 30 per second.
    const float fps = float(clip.frame_count - 1) / clip.duration;
    if (!(fps > 0)) return plants;
    const float dt = 1.0f / fps;
    std::vector<std::vector<Vec3>> tracks;
    // Ground is the lowest height that any of the feet reaches in the whole clip, so all feet
    // share one level.
    float ground = std::numeric_limits<float>::infinity();
    bool any = false;
    for (int32_t foot : feet) {
        // An empty track is still stored, since tracks[t] must line up with feet[t] below.
        tracks.push_back(joint_world_track(scene, clip, foot));
        for (const Vec3& p : tracks.back()) {
            ground = std::min(ground, up_coordinate(p, scene));
            any = true;
        }
    }
    if (!any) return plants;
    const float speed_limit = body * settings.speed_factor, height_limit = body * settings.height_factor;
    for (size_t t = 0; t < tracks.size(); ++t) {
        const std::vector<Vec3>& p = tracks[t];
        const size_t n = p.size();
        if (n < 2) continue;
        bool open = false;
        size_t s = 0;
        // Ends the open span at an inclusive last frame and drops it if it is too short. From s =
        // 4 to last = 9 counts as 6 frames.
        auto close = [&](size_t last) {
            if (last - s + 1 >= settings.min_frames)
                plants.push_back({feet[t], uint32_t(s), uint32_t(last),
                                  median_position(std::span<const Vec3>(p).subspan(s, last - s + 1))});
            open = false;
        };
        for (size_t i = 0; i < n; ++i) {
            float speed;
            const bool before = i > 0, after = i + 1 < n;
            const float a = before ? sm::length(sm::sub(p[i], p[i - 1])) / dt : 0;
            const float b = after ? sm::length(sm::sub(p[i + 1], p[i])) / dt : 0;
            // Taking the slower side keeps landing and lift-off frames in the plant, as each has
            // one still neighbour. The first and last frames have one side only.
            speed = before && after ? std::min(a, b) : before ? a : b;
            const bool planted = speed <= speed_limit && up_coordinate(p[i], scene) - ground <= height_limit;
            if (planted && !open) {
                open = true;
                s = i;
            } else if (!planted && open) {
                close(i - 1);
            }
        }
        // A foot still planted at the end of the clip has no later frame to close its span.
        if (open) close(n - 1);
    }
    return plants;
}

// Weight is 1 inside the plant and falls along a smooth curve over b frames outside it. Dividing
// by b + 1 keeps the outermost frame above zero: with b = 4, one frame out gives 0.896 and four
// frames out 0.104.
float plant_weight(uint32_t i, const FootPlant& plant, uint32_t b) {
    if (i >= plant.first_frame && i <= plant.last_frame) return 1;
    if (b == 0) return 0;
    const uint32_t d = i < plant.first_frame ? plant.first_frame - i : i - plant.last_frame;
    if (d > b) return 0;
    const float x = std::clamp(1 - float(d) / float(b + 1), 0.0f, 1.0f);
    return x * x * (3 - 2 * x);
}

Vec4 quat_nlerp(const Vec4& a, const Vec4& b, float t) {
    // q and -q are the same rotation, so b is flipped when the dot product is negative to blend
    // along the shorter way.
    const float s = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
    return quat_normalize({a.x + (s * b.x - a.x) * t, a.y + (s * b.y - a.y) * t, a.z + (s * b.z - a.z) * t,
                           a.w + (s * b.w - a.w) * t});
}

// Plants are applied in order, and each reads rows that earlier ones may have changed. The result
// counts solved frames inside plants, not those in the fade.
uint64_t hold_foot_plants(const Scene& scene, AnimClip& clip, std::span<const FootPlant> plants, int32_t chain_length,
                          uint32_t blend_frames) {
    const uint64_t bones = scene.bones.size();
    const uint32_t frames = clip.frame_count;
    if (bones == 0 || frames == 0 || !poses_cover(clip, bones) || plants.empty()) return 0;
    uint64_t held = 0;
    std::vector<BonePose> frame_pose(bones);
    LimbSolveOptions options;
    options.iterations = 12;
    options.tolerance = 1e-4f;
    for (const FootPlant& plant : plants) {
        const std::vector<int32_t> chain = ancestor_chain(scene.bones, plant.joint, chain_length);
        if (chain.size() < 2) continue;
        const uint32_t start = plant.first_frame > blend_frames ? plant.first_frame - blend_frames : 0;
        // Adding in 64 bits keeps last_frame plus the blend from wrapping before it is cut to the
        // clip.
        const uint64_t end = std::min<uint64_t>(frames - 1, uint64_t(plant.last_frame) + blend_frames);
        if (start > end) continue;
        for (uint64_t i = start; i <= end; ++i) {
            const float w = plant_weight(uint32_t(i), plant, blend_frames);
            if (!(w > 0)) continue;
            BonePose* poses = clip.poses.mutable_data();
            BonePose* row = poses + i * bones;
            // The solver works on a copy, so a solve that does not reach its target leaves the
            // clip's row untouched.
            std::copy(row, row + bones, frame_pose.begin());
            const LimbSolveResult r = solve_limb_chain(scene.bones, chain, plant.position, frame_pose, options);
            if (!r.reached) continue;
            for (int32_t j : chain) {
                BonePose& e = row[size_t(j)];
                const BonePose& solved = frame_pose[size_t(j)];
                e.rotation = quat_nlerp(e.rotation, solved.rotation, w);
                e.translation = sm::lerp(e.translation, solved.translation, w);
            }
            if (i >= plant.first_frame && i <= plant.last_frame) ++held;
        }
    }
    return held;
}

}  // namespace tarnwick
