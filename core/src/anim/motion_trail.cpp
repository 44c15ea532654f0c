/*
 * Traces the path of one bone through a clip as a list of points, with extra markers at the times
 * where the bone is keyed. trail_key_times gathers the key times, update_motion_trail adds evenly
 * spaced times to them, and a sampler turns the whole list into positions in one call. The default
 * sampler is bone_positions_at, which splits long lists over threads. The result is kept in the
 * MotionTrail and reused until its bone, clip, stamp or key count changes.
 */
#include "tarnwick/anim/motion_trail.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/bands.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

constexpr float kClipRate = 30.0f;
// Fewer times than this are posed on the calling thread alone; each worker
// takes at least kTimesPerWorker of them.
constexpr size_t kThreadedTimes = 64;
constexpr size_t kTimesPerWorker = 8;

// Rounds to the nearest frame and holds at both ends: in a 10-frame clip, time 0.5 gives 15 and is
// cut to 9. Negative and NaN times give 0. frames must be at least 1, or frames - 1 wraps around.
uint32_t frame_at(float t, uint32_t frames) {
    const float f = std::round(t * kClipRate);
    if (!(f > 0)) return 0;
    return uint32_t(std::min(f, float(frames - 1)));
}

// The pose and matrix buffers are local to the call, so blocks running in parallel share none of
// them, yet one block reuses them from time to time.
void pose_block(const Scene& scene, int32_t clip, int32_t bone, const float* times, size_t count, Vec3* out) {
    const uint32_t frames = scene.clips[size_t(clip)].frame_count;
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
    for (size_t i = 0; i < count; ++i) {
        scene.sample_pose(clip, frame_at(times[i], frames), pose);
        if (pose.size() != scene.bones.size()) {
            out[i] = Vec3{0, 0, 0};
            continue;
        }
        pose_world_matrices(scene.bones, pose, world);
        // A negative bone becomes a huge size_t, so this single comparison rejects it too.
        out[i] = size_t(bone) < world.size() ? world[size_t(bone)].translation() : Vec3{0, 0, 0};
    }
}

}  // namespace

std::vector<float> trail_key_times(const Timeline& tracks, int32_t bone) {
    std::vector<float> times;
    if (bone < 0) return times;
    for (const Track& track : tracks) {
        if (!track.enabled) continue;
        for (const Curve& curve : track_curves(track)) {
            if (curve.target_kind != kTargetBone || curve_index(curve) != bone) continue;
            for (const CurveKey& key : curve.keys)
                if (std::isfinite(key.time)) times.push_back(key.time);
        }
    }
    std::sort(times.begin(), times.end());
    std::vector<float> kept;
    kept.reserve(times.size());
    // Distance is measured from the last kept time, not the previous one. With slack s, keys at 0,
    // 0.6s and 1.2s keep 0 and 1.2s, so a dense run can't collapse into one marker.
    for (float t : times)
        if (kept.empty() || t - kept.back() > kTrailKeyTimeSlack) kept.push_back(t);
    return kept;
}

std::vector<Vec3> bone_positions_at(const Scene& scene, int32_t clip, int32_t bone, const std::vector<float>& times,
                                    uint32_t workers) {
    std::vector<Vec3> out(times.size());
    if (times.empty() || clip < 0 || size_t(clip) >= scene.clips.size() || scene.clips[size_t(clip)].frame_count == 0)
        return out;
    const size_t count = times.size();
    const size_t n = std::max<size_t>(1, std::min<size_t>(workers, count));
    // Rounding up can use fewer blocks than workers: 5 times on 4 workers give blocks of 2, so 3
    // blocks holding 2, 2 and 1.
    const size_t block = (count + n - 1) / n;
    // Blocks past the end (n rounded the block up) hold nothing.
    const size_t blocks = (count + block - 1) / block;
    // Blocks write to separate slices of out, so no lock is needed. The lambda refers to locals,
    // which relies on run_bands finishing all blocks before it returns.
    run_bands(uint32_t(blocks), [&](uint32_t w) {
        const size_t first = w * block;
        pose_block(scene, clip, bone, times.data() + first, std::min(block, count - first), out.data() + first);
    });
    return out;
}

const std::vector<Vec3>& update_motion_trail(MotionTrail& trail, const Scene& scene, uint64_t stamp, int32_t clip,
                                             int32_t bone, const std::vector<float>& key_times, uint32_t threads) {
    return update_motion_trail(trail, scene, stamp, clip, bone, key_times, [&](const std::vector<float>& times) {
        uint32_t workers = 1;
        if (times.size() >= kThreadedTimes) {
            // hardware_concurrency may answer 0 when the count is unknown, hence the floor of 1.
            // With 100 times and 16 threads, 100 / 8 = 12 workers are used.
            const uint32_t machine = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
            workers = std::max<uint32_t>(1, std::min<uint32_t>(uint32_t(times.size() / kTimesPerWorker), machine));
        }
        return bone_positions_at(scene, clip, bone, times, workers);
    });
}

const std::vector<Vec3>& update_motion_trail(MotionTrail& trail, const Scene& scene, uint64_t stamp, int32_t clip,
                                             int32_t bone, const std::vector<float>& key_times,
                                             const TrailSampler& sample) {
    // Key times are compared by count alone, so a caller that moves a key without adding or
    // removing one must pass a new stamp to get a fresh trail.
    if (trail.bone == bone && trail.clip == clip && trail.scene_stamp == stamp &&
        trail.key_count == key_times.size())
        return trail.points;
    // The cache key is stored before the early returns below, so an input with no trail is
    // remembered as empty and not worked out again.
    trail.bone = bone;
    trail.clip = clip;
    trail.scene_stamp = stamp;
    trail.key_count = key_times.size();
    trail.range_start = trail.range_end = 0;
    trail.points.clear();
    trail.marker_points.clear();
    trail.marker_times.clear();
    if (bone < 0 || size_t(bone) >= scene.bones.size() || clip < 0 || size_t(clip) >= scene.clips.size())
        return trail.points;
    const uint32_t frames = scene.clips[size_t(clip)].frame_count;
    if (frames <= 1) return trail.points;

    const float duration = float(frames - 1) / kClipRate;
    const bool keyed = key_times.size() >= 2;
    // With two or more keys the trail spans just the keyed part of the clip. Taking front and back
    // requires key_times to be in ascending order.
    const float first = keyed ? key_times.front() : 0.0f, last = keyed ? key_times.back() : duration;
    const float start = std::clamp(first, 0.0f, duration);
    const float end = std::clamp(last, start, duration);
    if (!(start < end)) return trail.points;
    const uint32_t span = frame_at(end, frames) - frame_at(start, frames);
    if (span == 0) return trail.points;
    // One sample per frame until the cap is reached. steps equals samples - 1, so the last sample
    // lands on end: a span of 30 frames gives 31 samples and 30 steps.
    const size_t samples = std::min<size_t>(size_t(span) + 1, kMotionTrailPoints);
    const float steps = float(std::min<uint32_t>(span, uint32_t(kMotionTrailPoints - 1)));
    trail.range_start = start;
    trail.range_end = end;

    std::vector<float> times;
    times.reserve(samples + key_times.size());
    for (size_t i = 0; i < samples; ++i) times.push_back(start + (end - start) * float(i) / steps);
    times.insert(times.end(), key_times.begin(), key_times.end());

    std::vector<Vec3> positions = sample(times);
    // A sampler that answers short leaves the missing points at the origin.
    positions.resize(times.size(), Vec3{0, 0, 0});
    trail.points.assign(positions.begin(), positions.begin() + std::ptrdiff_t(samples));
    for (size_t k = 0; k < key_times.size(); ++k) {
        const float t = key_times[k];
        // Keys beyond the clip were sampled to keep the indices simple, but get no marker.
        if (t < start - kTrailKeyTimeSlack || t > end + kTrailKeyTimeSlack) continue;
        trail.marker_times.push_back(t);
        trail.marker_points.push_back(positions[samples + k]);
    }
    return trail.points;
}

}  // namespace tarnwick
