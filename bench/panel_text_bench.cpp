// The panel text: baking the base set (211 characters in both UI faces,
// about 420 glyphs, one batch on several threads, packed into the atlas), as
// the worker does at start-up; and lettering a text-heavy panel (the 200
// widgets of the toolkit's benchmark, each with its text) into a 1920 x 1080
// buffer after laying it out and painting its shapes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/panel_text/panel_text.h"
#include "tarnwick/panel_text/snapshot.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::panel_text;

// Measures three costs of panel text: baking the base code points in both faces, lettering a panel
// into a pixel buffer, and turning a panel's text runs into glyph quads. The bake calls
// build_batch directly and only needs the system faces. The other two share the widget tree of
// text_panel and one order of set-up: start the panel text, wait until it is ready, then install
// the text measure and the margin before the first layout. Set-up that fails marks the benchmark
// as skipped with an error instead of timing it.
void BM_BakeBaseSet(benchmark::State& state) {
    if (!ensure_system_faces()) {
        state.SkipWithError("the UI faces (Open Sans stands in) are not installed");
        return;
    }
    // Each pair is a face index and a code point, so 211 code points make 422 requests.
    std::vector<std::pair<uint32_t, uint32_t>> requests;
    for (uint32_t cp : base_code_points()) {
        requests.emplace_back(0, cp);
        requests.emplace_back(1, cp);
    }
    size_t glyphs = 0, pages = 0;
    for (auto _ : state) {
        // A new cursor and a null first argument give every pass the same starting state, so no
        // pass profits from glyphs baked by the one before.
        AtlasCursor cursor;
        const auto snapshot = build_batch(nullptr, requests, cursor);
        glyphs = snapshot->glyphs.size();
        pages = snapshot->pages.size();
        benchmark::DoNotOptimize(snapshot.get());
    }
    state.counters["glyphs"] = double(glyphs);
    state.counters["pages"] = double(pages);
}
// Wall time, because the batch runs on several threads and the CPU time of the calling thread
// would leave their work out.
BENCHMARK(BM_BakeBaseSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// Builds 25 rows of 8 widgets, 200 in all, with 50 each of labels, buttons, chips and links. The
// caller owns the whole tree.
std::unique_ptr<ui::Widget> text_panel() {
    auto col = std::make_unique<ui::Column>();
    col->pad_left = col->pad_top = col->pad_right = col->pad_bottom = 8;
    int32_t id = 1;
    for (int r = 0; r < 25; ++r) {
        auto* row = col->add(std::make_unique<ui::Row>());
        // The id advances for every widget though only buttons and links take it, so ids stay
        // unique with gaps: the first row uses 2, 4, 6 and 8.
        for (int k = 0; k < 8; ++k, ++id) {
            switch (k % 4) {
            case 0: row->add(std::make_unique<ui::Label>())->text = u"Exposure compensation"; break;
            case 1: {
                auto* b = row->add(std::make_unique<ui::Button>());
                b->id = id;
                b->text = u"Apply to every light";
                break;
            }
            case 2: row->add(std::make_unique<ui::Chip>())->text = u"HDR \u2022 16-bit"; break;
            default: {
                auto* l = row->add(std::make_unique<ui::Link>());
                l->id = id;
                l->text = u"Details\u2026";
                break;
            }
            }
        }
    }
    return col;
}

void BM_LetterTextPanel(benchmark::State& state) {
    start_panel_text();
    if (!wait_for_panel_text(60000)) {
        state.SkipWithError("the panel text did not bake");
        return;
    }
    ui::set_canvas_text_measure(measure_panel_text);
    ui::set_text_margin(2);
    ui::WidgetRoot root;
    root.set_root(text_panel());
    // Four bytes a pixel, allocated once and reused, so each pass letters over the picture of the
    // last one.
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4, 20);
    size_t runs = 0;
    for (auto _ : state) {
        root.layout({0, 0, 1920, 1080});
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), 1920, 1080);
        // Fresh for each pass, so the runs don't pile up and the counter shows those of a single
        // paint.
        ui::PaintOutput out;
        root.paint(canvas, out);
        for (const ui::TextRun& run : out.runs) letter_text_run(canvas, run, 2);
        runs = out.runs.size();
        // The pixels are written but never read here; this makes the compiler treat the writes as
        // seen.
        benchmark::ClobberMemory();
    }
    state.counters["runs"] = double(runs);
}
BENCHMARK(BM_LetterTextPanel)->Unit(benchmark::kMillisecond);

void BM_QuadTextPanel(benchmark::State& state) {
    start_panel_text();
    if (!wait_for_panel_text(60000)) {
        state.SkipWithError("the panel text did not bake");
        return;
    }
    ui::set_canvas_text_measure(measure_panel_text);
    ui::set_text_margin(2);
    ui::WidgetRoot root;
    root.set_root(text_panel());
    // Layout and paint happen once, ahead of the loop, so only quad_text_run is timed.
    root.layout({0, 0, 1920, 1080});
    ui::DrawList list;
    ui::Canvas rec = ui::Canvas::recording(&list, 1920, 1080);
    ui::PaintOutput out;
    root.paint(rec, out);
    std::vector<GlyphQuad> quads;
    for (auto _ : state) {
        // Clearing keeps the capacity, so later passes don't pay for growth, and the final size is
        // the count for one panel.
        quads.clear();
        for (const ui::TextRun& run : out.runs) quad_text_run(run, 2, quads);
        benchmark::DoNotOptimize(quads.data());
    }
    state.counters["quads"] = double(quads.size());
}
BENCHMARK(BM_QuadTextPanel)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
