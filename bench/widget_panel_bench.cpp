// The panel of one of each widget family (rails, toolbar and segmented bar,
// grid of tiles and a swatch, tree, menu rows and tooltip, small displays
// with a picture) at 1920 x 1080: layout and direct rasterising, recording
// and replaying, and re-applying the recorded blend spans.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tarnwick/ui/pictures.h"
#include "widget_panel.h"

namespace {

using namespace tarnwick::ui;
using tarnwick::ui::testing::WidgetPanel;

// Times three ways of getting the same widget panel into a pixel buffer: painting it directly,
// painting into a draw list that is then replayed, and blending spans recorded by an earlier
// paint. Each benchmark makes its own fixture, which lays the panel out once. Only the first
// benchmark repeats the layout in its loop; the others rely on the one from the constructor.
constexpr int32_t kW = 1920, kH = 1080;

int32_t seven_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 7; }

struct Fixture {
    WidgetPanel panel{kW, kH};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kW) * kH * 4, 30);
    // The text measure and margin are set before the layout, so it already works with the fixed
    // width of 7 units a character.
    Fixture() {
        set_canvas_text_measure(seven_a_char);
        set_text_margin(2);
        panel.root.layout({0, 0, kW, kH});
    }
    // Both settings live outside the fixture, so they are put back for whatever runs next in the
    // process.
    ~Fixture() {
        set_canvas_text_measure(nullptr);
        set_text_margin(0);
    }
};

void BM_WidgetPanelLayoutAndPaint(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.panel.root.layout({0, 0, kW, kH});
        Canvas canvas = Canvas::over(f.pixels.data(), kW, kH);
        PaintOutput out;
        f.panel.root.paint(canvas, out);
        benchmark::DoNotOptimize(out.runs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WidgetPanelLayoutAndPaint)->Unit(benchmark::kMillisecond);

void BM_WidgetPanelRecordAndReplay(benchmark::State& state) {
    Fixture f;
    DrawList list;
    for (auto _ : state) {
        // The list is reused between passes. Without clearing, each pass would replay the commands
        // of all earlier ones too; clearing a vector keeps its capacity.
        list.commands.clear();
        list.ramp.clear();
        Canvas rec = Canvas::recording(&list, kW, kH);
        PaintOutput out;
        f.panel.root.paint(rec, out);
        Canvas canvas = Canvas::over(f.pixels.data(), kW, kH);
        // The recording goes only to the list; the pixels are touched here, so a pass costs both
        // steps.
        canvas.replay(list);
        benchmark::ClobberMemory();
    }
    state.counters["commands"] = double(list.commands.size());
}
BENCHMARK(BM_WidgetPanelRecordAndReplay)->Unit(benchmark::kMillisecond);

void BM_WidgetPanelReblend(benchmark::State& state) {
    Fixture f;
    BlendSpans spans;
    Canvas canvas = Canvas::over(f.pixels.data(), kW, kH);
    // Spans are collected during this one paint and the pointer is then taken off. The tables are
    // built after the spans are complete and before the loop, so only the blending is timed.
    canvas.spans = &spans;
    PaintOutput out;
    f.panel.root.paint(canvas, out);
    canvas.spans = nullptr;
    spans.build_tables();
    for (auto _ : state) {
        canvas.reblend(spans);
        benchmark::ClobberMemory();
    }
    state.counters["spans"] = double(spans.spans.size());
    state.counters["tables"] = double(spans.tables.size());
}
BENCHMARK(BM_WidgetPanelReblend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
