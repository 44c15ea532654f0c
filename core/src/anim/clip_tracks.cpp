#include "tarnwick/anim/clip_tracks.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/base/parallel.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

float curve_noise(const Curve& curve) {
    const std::vector<CurveKey>& k = curve.keys;
    if (k.size() < 3) return 0;
    std::vector<float> d;
    d.reserve(k.size() - 2);
    for (size_t i = 1; i + 1 < k.size(); ++i) d.push_back(std::fabs(k[i - 1].value - 2 * k[i].value + k[i + 1].value));
    const size_t rank = d.size() / 2;
    std::nth_element(d.begin(), d.begin() + ptrdiff_t(rank), d.end());
    return d[rank];
}

size_t thin_curve(Curve& curve) {
    if (curve.keys.size() < 3) return 0;
    const float tolerance = std::max(1e-6f, curve_noise(curve)) * 3;
    const std::vector<CurveKey> before = curve.keys;
    float c = tolerance;
    Curve candidate = curve;
    for (int attempt = 0; attempt < 6; ++attempt) {
        candidate.keys = before;
        candidate.simplify(c);
        update_auto_tangents(candidate);
        float error = 0;
        for (const CurveKey& k : before) error = std::max(error, std::fabs(candidate.evaluate(k.time) - k.value));
        if (error <= tolerance || attempt == 5) break;
        c *= 0.45f;
    }
    curve.keys = std::move(candidate.keys);
    return before.size() - curve.keys.size();
}

namespace {

struct BoneSlot {
    std::vector<Curve> curves;
    uint64_t keys_before = 0, keys_after = 0;
};

void convert_bone(const Scene& scene, const AnimClip& clip, uint64_t bones_per_frame, uint64_t k, BoneSlot& slot) {
    const uint64_t b = uint64_t(clip.first_bone) + k;
    if (b >= scene.bones.size()) return;
    std::array<Curve, 9> curves;
    for (uint8_t p = 0; p < 9; ++p) {
        curves[p] = make_curve(kTargetBone, int32_t(b), p);
        curves[p].keys.reserve(clip.frame_count);
    }
    const std::vector<BonePose>& poses = clip.poses.view();
    for (uint64_t f = 0; f < clip.frame_count; ++f) {
        const BonePose& pose = poses[size_t(f * bones_per_frame + k)];
        const float time = float(double(f) / 30.0);
        const Vec3 e = quat_to_euler_degrees(pose.rotation);
        const float values[9] = {pose.translation.x, pose.translation.y, pose.translation.z, e.x, e.y, e.z,
                                 pose.scale.x, pose.scale.y, pose.scale.z};
        for (int p = 0; p < 9; ++p) curves[size_t(p)].keys.push_back(make_key(time, values[p]));
    }
    unwrap_euler_curves(curves[3], curves[4], curves[5]);
    for (Curve& c : curves) {
        if (!is_animated(c)) continue;
        update_auto_tangents(c);
        slot.keys_before += c.keys.size();
        thin_curve(c);
        slot.keys_after += c.keys.size();
        slot.curves.push_back(std::move(c));
    }
}

}  // namespace

ClipImportStats import_clip_as_track(const Scene& scene, int64_t clip_index, Timeline& timeline) {
    ClipImportStats stats;
    if (clip_index < 0 || uint64_t(clip_index) >= scene.clips.size() || scene.bones.empty()) return stats;
    const AnimClip& clip = scene.clips[size_t(clip_index)];
    if (clip.frame_count == 0) return stats;
    const uint64_t bones = clip.bone_count ? clip.bone_count : scene.bones.size();
    // Both factors fit 32 bits, so their product fits 64.
    if (uint64_t(clip.poses.view().size()) < bones * uint64_t(clip.frame_count)) return stats;

    std::vector<BoneSlot> slots(static_cast<size_t>(bones));
    parallel_for_dynamic(bones, 1, [&](uint64_t k) { convert_bone(scene, clip, bones, k, slots[size_t(k)]); });

    Track track = make_track(imported_track_name(clip.name));
    std::vector<Curve>& curves = track_curves(track);
    for (BoneSlot& s : slots) {
        stats.keys_before += s.keys_before;
        stats.keys_after += s.keys_after;
        for (Curve& c : s.curves) curves.push_back(std::move(c));
    }
    stats.curves = curves.size();
    if (curves.empty()) return {};
    timeline.push_back(std::move(track));
    return stats;
}

bool Scene::store_pose_in_clip(size_t clip_index, std::span<const BonePose> pose) {
    if (clip_index >= clips.size()) return false;
    AnimClip& clip = clips[clip_index];
    if (clip.name != "Pose" || clip.frame_count != 1 || clip.first_bone != 0 ||
        clip.poses.view().size() != bones.size() || pose.size() != bones.size())
        return false;
    std::vector<BonePose>& poses = clip.poses.write();
    std::copy(pose.begin(), pose.end(), poses.begin());
    revision = revision == UINT64_MAX ? 1 : revision + 1;
    return true;
}

}  // namespace tarnwick
