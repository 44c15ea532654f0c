// The motion path of the selected bone: the bone's world position at many
// times of a clip, sampled by up to one thread per hardware thread, each
// filling its own slice of the result. Runs on the UI thread's behalf while
// the UI thread waits in the call, so the model does not change under the
// sampling threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// How many threads sample n times on a machine of `hardware` threads: one
// below 64 samples, else min(n / 8, hardware); `chunk` = ceil(n / threads)
// samples each, the calling thread taking the first chunk.
struct PathPlan {
    int64_t threads = 1;
    int64_t chunk = 0;
};
PathPlan plan_motion_path(size_t n, int64_t hardware);

// One position per time: the translation of `bone`'s world matrix in the
// clip's pose at frame round(time x 30), clamped to the clip's frames. A
// sample stays zero when the pose's bone count differs from the model's, or
// the bone is outside the skeleton. When a thread cannot be started the call
// throws std::system_error, after the threads already started have ended.
std::vector<Vec3> sample_motion_path(const Scene& model, const AnimClip& clip, std::span<const float> times,
                                     int32_t bone);

// The frame a sample time lands on.
uint32_t motion_path_frame(float time, const AnimClip& clip);

}  // namespace tarnwick::dopus
