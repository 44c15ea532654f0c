#include "tarnwick/anim/clip_groups.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/pose.h"

namespace tarnwick {

std::vector<ClipGroup> group_clips_by_skeleton(const Scene& scene) {
    std::vector<ClipGroup> groups;
    for (size_t i = 0; i < scene.clips.size(); ++i) {
        const AnimClip& c = scene.clips[i];
        const uint32_t count = c.bone_count ? c.bone_count : uint32_t(scene.bones.size());
        auto it = std::find_if(groups.begin(), groups.end(), [&](const ClipGroup& g) {
            return g.first_bone == c.first_bone && g.bone_count == count;
        });
        if (it == groups.end()) {
            groups.push_back({c.first_bone, count, {}});
            it = groups.end() - 1;
        }
        it->clips.push_back(uint32_t(i));
    }
    return groups;
}

std::vector<float> golden_phase_offsets(size_t count, float period) {
    std::vector<float> out(count, 0.0f);
    if (!(period > 0)) return out;
    for (size_t i = 0; i < count; ++i) {
        const double x = double(i) * 0.618034;
        out[i] = float(-(x - std::floor(x)) * double(period));
    }
    return out;
}

std::vector<ClipPlayback> staggered_playback(const Scene& scene, uint32_t preferred, size_t max_entries) {
    const std::vector<ClipGroup> groups = group_clips_by_skeleton(scene);
    return staggered_playback(scene, groups, preferred, max_entries);
}

std::vector<ClipPlayback> staggered_playback(const Scene& scene, std::span<const ClipGroup> groups, uint32_t preferred,
                                             size_t max_entries) {
    std::vector<ClipPlayback> out;
    for (const ClipGroup& g : groups) {
        if (out.size() >= max_entries || g.clips.empty()) break;
        const bool holds = std::find(g.clips.begin(), g.clips.end(), preferred) != g.clips.end();
        out.push_back({holds ? preferred : g.clips.front(), 0, 1, true});
    }
    float period = 0;
    for (const ClipPlayback& p : out)
        if (p.clip < scene.clips.size()) period = std::max(period, scene.clips[p.clip].duration);
    const std::vector<float> offsets = golden_phase_offsets(out.size(), period);
    for (size_t i = 0; i < out.size(); ++i) out[i].start = offsets[i];
    return out;
}

float clip_local_time(const ClipPlayback& playback, float duration, float t) {
    if (!(duration > 0)) return 0;
    const float speed = playback.speed > 0 ? playback.speed : 1.0f;
    const float local = (t - playback.start) * speed;
    if (!(local > 0)) return 0;
    return playback.loop ? std::fmod(local, duration) : std::min(duration, local);
}

void pose_playback_set(const Scene& scene, const std::vector<ClipPlayback>& playbacks, float t,
                       std::vector<BonePose>& poses) {
    poses.resize(scene.bones.size());
    for (size_t i = 0; i < poses.size(); ++i) poses[i] = scene.bones[i].rest;
    std::vector<BonePose> one;
    for (const ClipPlayback& p : playbacks) {
        if (p.clip >= scene.clips.size()) continue;
        const AnimClip& clip = scene.clips[p.clip];
        if (clip.frame_count == 0) continue;
        const double f = std::round(double(clip_local_time(p, clip.duration, t)) * 30.0);
        const uint32_t frame = std::isfinite(f) && f > 0 ? uint32_t(std::min(f, double(clip.frame_count - 1))) : 0;
        pose_at_frame(scene, clip, frame, one);
        // Only the clip's own bones: the rest come from earlier entries.
        const uint64_t count = clip.bone_count ? clip.bone_count : scene.bones.size();
        const uint64_t end = std::min<uint64_t>(poses.size(), uint64_t(clip.first_bone) + count);
        for (uint64_t b = clip.first_bone; b < end && b < one.size(); ++b) poses[size_t(b)] = one[size_t(b)];
    }
}

}  // namespace tarnwick
