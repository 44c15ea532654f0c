// The motion trail of a bone over a 20 s clip of a 65-bone figure, 600
// samples (the trail's most), against the same 600 poses sampled and
// matched on one thread by the pose sampler alone. The trail's own work
// beyond posing (key times, the range, the marks, its threads) must stay
// within a fifth of the posing.
//
//   ./dev bench motion_trail_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/motion_trail.h"
#include "tarnwick/scene/pose.h"

using namespace tarnwick;

namespace {

constexpr uint32_t kBones = 65;
constexpr uint32_t kFrames = 601;  // 20 s at 30 frames a second

// A spine of 5 bones with four limbs of 15 bones each, every bone turning a
// little each frame.
const Scene& figure() {
    static const Scene scene = [] {
        Scene s;
        for (uint32_t b = 0; b < kBones; ++b) {
            Bone bone;
            bone.name = "bone" + std::to_string(b);
            bone.parent = b == 0 ? -1 : (b < 5 ? int32_t(b) - 1 : ((b - 5) % 15 == 0 ? 4 : int32_t(b) - 1));
            bone.rest.translation = {0.1f, 0.05f * float(b % 3), 0};
            s.bones.push_back(bone);
        }
        AnimClip clip;
        clip.name = "walk";
        clip.frame_count = kFrames;
        clip.duration = float(kFrames) / 30.0f;
        std::vector<BonePose> poses(size_t(kFrames) * kBones);
        for (uint32_t f = 0; f < kFrames; ++f)
            for (uint32_t b = 0; b < kBones; ++b) {
                const float a = 0.01f * float(f) + 0.1f * float(b);
                BonePose& p = poses[size_t(f) * kBones + b];
                p.translation = s.bones[b].rest.translation;
                p.rotation = {0, std::sin(a / 2) * 0.6f, std::sin(a / 2) * 0.8f, std::cos(a / 2)};
            }
        clip.poses = SharedVec<BonePose>(std::move(poses));
        s.clips.push_back(clip);
        return s;
    }();
    return scene;
}

void PoseSamplerAlone(benchmark::State& state) {
    const Scene& s = figure();
    std::vector<BonePose> pose;
    std::vector<Mat4> world;
    for (auto _ : state) {
        Vec3 sum{0, 0, 0};
        for (uint32_t i = 0; i < 600; ++i) {
            s.sample_pose(0, i, pose);
            pose_world_matrices(s.bones, pose, world);
            sum.x += world[kBones - 1].translation().x;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(PoseSamplerAlone)->Unit(benchmark::kMillisecond);

void MotionTrailOfTheLastBone(benchmark::State& state) {
    const Scene& s = figure();
    Track track = make_track("keys");
    Curve& curve = track_curve(track, kTargetBone, int32_t(kBones - 1), kPropRz);
    for (float t : {0.0f, 5.0f, 10.0f, 599.0f / 30.0f}) curve.keys.push_back(make_key(t, 0));
    const Timeline tracks{track};
    uint64_t stamp = 1;
    for (auto _ : state) {
        MotionTrail trail;
        const std::vector<float> times = trail_key_times(tracks, int32_t(kBones - 1));
        benchmark::DoNotOptimize(update_motion_trail(trail, s, ++stamp, 0, int32_t(kBones - 1), times,
                                                     uint32_t(state.range(0))));
    }
}
BENCHMARK(MotionTrailOfTheLastBone)->Arg(1)->Arg(4)->Arg(9)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
