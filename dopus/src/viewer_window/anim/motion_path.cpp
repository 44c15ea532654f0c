#include "viewer_window/anim/motion_path.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/tasks/parallel_loops.h"

namespace tarnwick::dopus {

PathPlan plan_motion_path(size_t n, int64_t hardware) {
    PathPlan plan;
    const int64_t count = int64_t(n);
    plan.threads = count < 64 ? 1 : std::min<int64_t>(count / 8, std::max<int64_t>(hardware, 1));
    plan.chunk = (count + plan.threads - 1) / plan.threads;
    return plan;
}

// The frame the pane shows at that time, so that the path passes through
// the pose on screen.
uint32_t motion_path_frame(float time, const AnimClip& clip) { return uint32_t(clip_frame_at(time, clip.frame_count)); }

namespace {

// Samples the bone's place at each of `times` into `out` (as many).
void sample_range(const Scene& model, const AnimClip& clip, std::span<const float> times, int32_t bone,
                  std::span<Vec3> out) {
    std::vector<BonePose> poses;  // each thread its own buffers
    std::vector<Mat4> world;
    for (size_t i = 0; i < times.size(); ++i) {
        pose_at_frame(model, clip, motion_path_frame(times[i], clip), poses);
        if (poses.size() != model.bones.size() || bone < 0 || size_t(bone) >= poses.size()) continue;
        pose_world_matrices(model.bones, poses, world);
        const Mat4& m = world[size_t(bone)];
        out[i] = Vec3{m.m[12], m.m[13], m.m[14]};
    }
}

}  // namespace

std::vector<Vec3> sample_motion_path(const Scene& model, const AnimClip& clip, std::span<const float> times,
                                     int32_t bone) {
    const size_t n = times.size();
    std::vector<Vec3> out(n, Vec3{0, 0, 0});
    if (n == 0) return out;
    const PathPlan plan = plan_motion_path(n, loop_threads());
    const size_t chunk = size_t(plan.chunk);
    std::vector<std::jthread> threads;
    threads.reserve(size_t(plan.threads));
    // A thread that cannot start throws here; the jthreads already started
    // are asked to stop and joined as the vector unwinds (their bodies do not
    // consult the request and finish their ranges).
    for (int64_t k = 1; k < plan.threads && size_t(k) * chunk < n; ++k) {
        const size_t first = size_t(k) * chunk, last = std::min(first + chunk, n);
        threads.emplace_back([&, first, last] {
            sample_range(model, clip, times.subspan(first, last - first), bone,
                         std::span<Vec3>(out).subspan(first, last - first));
        });
    }
    const size_t head = std::min(chunk, n);
    sample_range(model, clip, times.first(head), bone, std::span<Vec3>(out).first(head));
    threads.clear();  // joins
    return out;
}

}  // namespace tarnwick::dopus
