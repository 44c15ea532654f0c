// The timeline dock's graph editor with 10,000 keys on one curve (a
// 24-piece polyline per segment) painted into a 1920 x 400 BGRA buffer,
// with the whole curve in view and zoomed to a tenth of it; and the dope
// sheet with 40 rows of 250 keys each. And the animation document on real
// clips: assimp's 01_03.bvh (4,511 frames, 37.6 seconds; TW_TIMELINE_BVH,
// else the sample cache) and draco's Fox turned into thinned bone curves
// and baked back into a clip, with the counters keys (kept), frames and
// max_error (the largest world joint error of the baked clip, metres, the
// scenes being in centimetres) and realtime (how many times faster than the
// clip plays); and reading the document's .twanim text back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <cstdint>
#include <vector>

#include "model_samples.h"
#include "tarnwick/anim/clip_tracks.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/scene/pose.h"
#include "ui/curve_view.h"
#include "ui/track_view.h"

namespace {

using namespace tarnwick::ui;

constexpr int32_t kWidth = 1920, kHeight = 400;

CurveView& curve_view(float shown_fraction) {
    static CurveView view;
    static Theme theme;
    if (view.curves.empty()) {
        CurveEntry e;
        e.colour = rgb(0x3987E5, 1.0f);
        for (int i = 0; i < 10000; ++i) {
            tarnwick::CurveKey k;
            k.time = float(i) / 30.0f;
            k.value = std::sin(float(i) * 0.05f) + 0.3f * std::sin(float(i) * 0.37f);
            k.interpolation = i % 3 == 0 ? tarnwick::kInterpBezier : tarnwick::kInterpLinear;
            e.curve.keys.push_back(k);
        }
        tarnwick::update_auto_tangents(e.curve);
        view.curves.push_back(std::move(e));
        view.layout(theme, {0, 0, kWidth, kHeight});
        view.fit_values();
    }
    view.view_start = 0;
    view.view_end = 10000.0f / 30.0f * shown_fraction;
    return view;
}

void BM_CurveViewPaint(benchmark::State& state) {
    const float fraction = state.range(0) == 0 ? 1.0f : 0.1f;
    CurveView& view = curve_view(fraction);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    const Theme theme;
    for (auto _ : state) {
        Canvas canvas = Canvas::over(pixels.data(), kWidth, kHeight);
        PaintOutput out;
        view.paint(canvas, theme, PaintState{}, out);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(state.range(0) == 0 ? "10,000 keys, all in view" : "10,000 keys, a tenth in view");
}

void BM_TrackViewPaint(benchmark::State& state) {
    static TrackView view;
    const Theme theme;
    if (view.rows.empty()) {
        for (int r = 0; r < 40; ++r) {
            TrackRow row;
            row.name = u"Channel";
            row.depth = r % 4 == 0 ? 0 : 1;
            row.group = r % 4 == 0;
            for (int k = 0; k < 250; ++k) row.times.push_back(float(k) * 0.1f + float(r) * 0.003f);
            view.rows.push_back(std::move(row));
        }
        view.view_start = 0, view.view_end = 25;
        view.layout(theme, {0, 0, kWidth, 18 + 26 * 40});
    }
    std::vector<uint8_t> pixels(size_t(kWidth) * (18 + 26 * 40) * 4);
    for (auto _ : state) {
        Canvas canvas = Canvas::over(pixels.data(), kWidth, 18 + 26 * 40);
        PaintOutput out;
        view.paint(canvas, theme, PaintState{}, out);
        benchmark::DoNotOptimize(pixels.data());
    }
}

const std::optional<tarnwick::Scene>& clip_scene(bool fox) {
    static const std::optional<tarnwick::Scene> bvh = bench_support::load_model(
        bench_support::sample_path("TW_TIMELINE_BVH", "samples-assimp-bvh", "01_03.bvh"));
    static const std::optional<tarnwick::Scene> fox_scene = bench_support::load_model(
        bench_support::sample_path("TW_TIMELINE_FOX", "samples-draco-testdata", "Fox/glTF/Fox.gltf"));
    return fox ? fox_scene : bvh;
}

float largest_joint_error(const tarnwick::Scene& s, const tarnwick::AnimClip& a, const tarnwick::AnimClip& b) {
    float worst = 0;
    std::vector<tarnwick::BonePose> pa, pb;
    std::vector<tarnwick::Mat4> wa, wb;
    for (uint32_t f = 0; f < a.frame_count; ++f) {
        tarnwick::pose_at_frame(s, a, f, pa);
        tarnwick::pose_at_frame(s, b, f, pb);
        tarnwick::pose_world_matrices(s.bones, pa, wa);
        tarnwick::pose_world_matrices(s.bones, pb, wb);
        for (size_t i = 0; i < wa.size(); ++i) {
            const tarnwick::Vec3 x = wa[i].translation(), y = wb[i].translation();
            worst = std::max(worst, std::hypot(x.x - y.x, x.y - y.y, x.z - y.z));
        }
    }
    return worst;
}

void clip_round_trip(benchmark::State& state, bool fox) {
    const std::optional<tarnwick::Scene>& s = clip_scene(fox);
    if (!s || s->clips.empty()) {
        state.SkipWithError("the clip's file is not in the sample cache (run tools/fetch-model-samples.sh)");
        return;
    }
    const tarnwick::AnimClip& clip = s->clips[0];
    tarnwick::AnimClip baked;
    tarnwick::ClipImportStats stats;
    for (auto _ : state) {
        tarnwick::Timeline t;
        stats = tarnwick::import_clip_as_track(*s, 0, t);
        baked = tarnwick::bake_timeline_clip("baked", *s, -1, t, 0, float(clip.frame_count - 1) / 30.0f);
        benchmark::DoNotOptimize(baked.poses.view().data());
    }
    state.counters["keys"] = double(stats.keys_after);
    state.counters["frames"] = double(clip.frame_count);
    state.counters["max_error"] = double(largest_joint_error(*s, clip, baked)) * 0.01;
    state.counters["realtime"] = benchmark::Counter(double(clip.frame_count) / 30.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TimelineClipBvh(benchmark::State& state) { clip_round_trip(state, false); }
void BM_TimelineClipFox(benchmark::State& state) { clip_round_trip(state, true); }

void BM_TimelineParseBvh(benchmark::State& state) {
    const std::optional<tarnwick::Scene>& s = clip_scene(false);
    if (!s || s->clips.empty()) {
        state.SkipWithError("01_03.bvh is not in the sample cache (run tools/fetch-model-samples.sh)");
        return;
    }
    tarnwick::Timeline t;
    tarnwick::import_clip_as_track(*s, 0, t);
    const std::string text = tarnwick::write_timeline(tarnwick::make_anim_asset(*s, t, {}, "01_03"));
    for (auto _ : state) {
        tarnwick::AnimAsset doc;
        benchmark::DoNotOptimize(tarnwick::parse_timeline(text, doc));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_TimelineClipBvh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimelineClipFox)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TimelineParseBvh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveViewPaint)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackViewPaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
