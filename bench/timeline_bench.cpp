// The timeline dock's graph editor with 10,000 keys on one curve (a
// 24-piece polyline per segment) painted into a 1920 x 400 BGRA buffer,
// with the whole curve in view and zoomed to a tenth of it; and the dope
// sheet with 40 rows of 250 keys each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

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

BENCHMARK(BM_CurveViewPaint)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackViewPaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
