// The image panel over a 1920 x 1080 pane, in Light mode with its Analyse
// card open and a full histogram: one layout and one paint into a CPU
// buffer, as the viewer does for each repaint of the panel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tarnwick/panels/image/image_panel.h"
#include "tarnwick/ui/histogram.h"

namespace {

using namespace tarnwick::ui;
using tarnwick::dopus::image::ImagePanel;

constexpr int32_t kW = 1920, kH = 1080;

// Gives 7 units of width per character whatever the other arguments are, so 10 characters measure
// 70 and layout does not hang on a real font.
int32_t seven_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 7; }

struct Fixture {
    ImagePanel panel;
    // Four bytes per pixel, 1920 * 1080 * 4 = 8,294,400 in all. They are filled once, so each pass
    // after the first paints over the previous result.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kW) * kH * 4, 30);
    explicit Fixture(int32_t card) {
        set_canvas_text_measure(seven_a_char);
        panel.set_light_availability(true, false, u"");
        panel.set_mode(1);
        const float value[4] = {0.18f, 0.2f, 0.25f, 1};
        panel.set_pixel(true, 960, 540, value);
        panel.histogram->bins.resize(kHistogramBins);
        for (int32_t i = 0; i < kHistogramBins; ++i) {
            // A bell curve centred on i = 64, where the count is 100001; at i = 76, d is 1 and the
            // count is 36788. The added 1 keeps the far bins above zero.
            const double d = (i - 64) / 12.0;
            panel.histogram->bins[size_t(i)] = uint32_t(100000 * std::exp(-d * d)) + 1;
        }
        panel.histogram->marker_a = 20;
        panel.histogram->marker_b = 100;
        panel.set_toolbar_state(true);
        if (card != 0) panel.toggle_popup(card, 0);
    }
    // The measure function is set outside the panel, so it is taken out here rather than left in
    // place after the fixture is gone.
    ~Fixture() { set_canvas_text_measure(nullptr); }
};

void layout_and_paint(benchmark::State& state, int32_t card) {
    Fixture f(card);
    for (auto _ : state) {
        f.panel.layout(kW, kH);
        // Canvas and output are new in each pass, so runs do not pile up; making them is part of
        // the time.
        Canvas canvas = Canvas::over(f.pixels.data(), kW, kH);
        PaintOutput out;
        f.panel.paint(canvas, out);
        f.panel.paint_tooltip(canvas, out);
        benchmark::DoNotOptimize(out.runs.data());
        benchmark::DoNotOptimize(f.pixels.data());
    }
}

void BM_ImagePanelToolbarOnly(benchmark::State& state) { layout_and_paint(state, 0); }
void BM_ImagePanelAnalyseCard(benchmark::State& state) { layout_and_paint(state, 3016); }
void BM_ImagePanelToneCard(benchmark::State& state) { layout_and_paint(state, 3002); }

BENCHMARK(BM_ImagePanelToolbarOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImagePanelAnalyseCard)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImagePanelToneCard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
