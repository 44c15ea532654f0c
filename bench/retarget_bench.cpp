// Retargeting a long capture onto real figures: assimp's 01_03.bvh (a CMU
// capture of 4,511 frames, 37.6 seconds) onto draco's CesiumMan (joints
// found by shape) and Fox (named limbs), then mending the result. The
// retarget runs on the calling thread, the mend on every hardware thread;
// each reports frames per second, how many times faster than the clip plays
// ("realtime"), and the counters matched, missing and plants. The files come
// from TW_RETARGET_BVH, TW_RETARGET_MAN and TW_RETARGET_FOX, else from the
// sample cache that tools/fetch-model-samples.sh fills.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "model_samples.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/rig/retarget.h"

using namespace tarnwick;

namespace {

using bench_support::load_model;
using bench_support::sample_path;

const std::optional<Scene>& capture() {
    static const std::optional<Scene> s = load_model(sample_path("TW_RETARGET_BVH", "samples-assimp-bvh", "01_03.bvh"));
    return s;
}

const std::optional<Scene>& figure(bool fox) {
    static const std::optional<Scene> man =
        load_model(sample_path("TW_RETARGET_MAN", "samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb"));
    static const std::optional<Scene> fox_scene =
        load_model(sample_path("TW_RETARGET_FOX", "samples-draco-testdata", "Fox/glTF/Fox.gltf"));
    return fox ? fox_scene : man;
}

struct Playing {
    double frames = 0, seconds = 0;
};

Playing playing(const Scene& s) {
    Playing p;
    for (const AnimClip& c : s.clips) {
        p.frames += c.frame_count;
        p.seconds += c.duration;
    }
    return p;
}

void report(benchmark::State& state, const Playing& p, const RetargetResult& r) {
    state.counters["fps"] = benchmark::Counter(p.frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["realtime"] = benchmark::Counter(p.seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["matched"] = double(r.matched);
    state.counters["missing"] = double(r.missing.size());
    state.counters["plants"] = double(r.plants);
}

bool ready(benchmark::State& state, bool fox) {
    if (capture() && figure(fox)) return true;
    state.SkipWithError("01_03.bvh, CesiumMan.glb or Fox.gltf not found (run tools/fetch-model-samples.sh)");
    return false;
}

void retarget(benchmark::State& state, bool fox) {
    if (!ready(state, fox)) return;
    RetargetResult r;
    for (auto _ : state) {
        Scene target = *figure(fox);
        benchmark::DoNotOptimize(retarget_clips(target, *capture(), &r));
    }
    report(state, playing(*capture()), r);
}

void mend(benchmark::State& state, bool fox) {
    if (!ready(state, fox)) return;
    Scene retargeted = *figure(fox);
    RetargetResult r;
    if (!retarget_clips(retargeted, *capture(), &r)) {
        state.SkipWithError("the retarget paired no joints");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Scene target = retargeted;
        for (AnimClip& c : target.clips) c.poses.make_unique();  // the mend's copy-on-write is not timed
        state.ResumeTiming();
        benchmark::DoNotOptimize(mend_motion(target));
    }
    report(state, playing(retargeted), r);
}

void retarget_and_mend(benchmark::State& state, bool fox) {
    if (!ready(state, fox)) return;
    RetargetResult r;
    for (auto _ : state) {
        Scene target = *figure(fox);
        retarget_clips(target, *capture(), &r);
        benchmark::DoNotOptimize(mend_motion(target));
    }
    report(state, playing(*capture()), r);
}

}  // namespace

BENCHMARK_CAPTURE(retarget, man, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(retarget, fox, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mend, man, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(mend, fox, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(retarget_and_mend, man, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(retarget_and_mend, fox, true)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    set_log_threshold(log_warn);  // the retarget's info lines, once per iteration
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
