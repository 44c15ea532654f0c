// The path a bone takes over a clip, with marks at the times the timeline
// keys it. The trail is sampled at the clip's frames (30 a second), at most
// 600 points between the bone's first and last key time (the whole clip
// when it has fewer than two), and kept until the bone, the clip, the
// scene's identity or the number of key times changes. Long trails are
// posed on several threads; the caller waits for them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

inline constexpr size_t kMotionTrailPoints = 600;
// Key times closer than this to the one kept before them are the same time.
inline constexpr float kTrailKeyTimeSlack = 3e-4f;

struct MotionTrail {
    // The cache key: what the points were computed from.
    int32_t bone = -1;
    int32_t clip = -1;
    uint64_t scene_stamp = 0;
    uint64_t key_count = 0;
    // The times the trail covers, in seconds.
    float range_start = 0, range_end = 0;
    std::vector<Vec3> points;
    // The bone's position at each key time inside the range, and the times.
    std::vector<Vec3> marker_points;
    std::vector<float> marker_times;
};

// The times of the keys of the bone's channels (bone target) over the
// enabled tracks, ascending, each time within kTrailKeyTimeSlack of the one
// kept before it dropped.
std::vector<float> trail_key_times(const Timeline& tracks, int32_t bone);

// The bone's world positions at the given times of the trail's clip, one
// per time, in order.
using TrailSampler = std::function<std::vector<Vec3>(const std::vector<float>& times)>;

// The bone's trail over `clip` of the scene (whose identity is `stamp`) for
// the key times of trail_key_times; computed again only when the cache key
// changed. `threads` is the most workers to use (0: the machine's count).
const std::vector<Vec3>& update_motion_trail(MotionTrail& trail, const Scene& scene, uint64_t stamp, int32_t clip,
                                             int32_t bone, const std::vector<float>& key_times,
                                             uint32_t threads = 0);
// The same trail, its times (the evenly spaced ones, then the key times)
// sampled by `sample`, which is called only with a bone and a clip of the
// scene, the clip of at least two frames.
const std::vector<Vec3>& update_motion_trail(MotionTrail& trail, const Scene& scene, uint64_t stamp, int32_t clip,
                                             int32_t bone, const std::vector<float>& key_times,
                                             const TrailSampler& sample);

// The bone's world position at each time of the clip (frame round(t x 30)
// held to the clip), on up to `workers` threads in contiguous blocks, the
// first on the calling thread; (0, 0, 0) where a pose does not hold one
// entry per bone.
std::vector<Vec3> bone_positions_at(const Scene& scene, int32_t clip, int32_t bone, const std::vector<float>& times,
                                    uint32_t workers);

}  // namespace tarnwick
