// A panel of 200 widgets (25 rows of labels, buttons, chips, links and icon
// buttons) laid out and painted into a 1920 x 1080 BGRA buffer: layout
// alone, direct rasterising, and recording a draw list then replaying it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/layout.h"

namespace {

using namespace tarnwick::ui;

// Replaces real text measuring with a fixed width, so label sizes depend on no font: "Exposure"
// has 8 characters and measures 64.
int32_t eight_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 8; }

// The id advances for every widget, including labels and chips, which are not given one. Widget k
// of row r thus has the number r * 8 + k + 1, and a new widget kind or row length shifts the
// numbers after it.
std::unique_ptr<Widget> build_panel() {
    auto col = std::make_unique<Column>();
    col->pad_left = col->pad_top = col->pad_right = col->pad_bottom = 8;
    int32_t id = 1;
    for (int r = 0; r < 25; ++r) {
        auto* row = col->add(std::make_unique<Row>());
        for (int k = 0; k < 8; ++k, ++id) {
            // With k from 0 to 7, a row gets two labels, two buttons, two chips, one link and one
            // icon button.
            switch (k % 5) {
            case 0: row->add(std::make_unique<Label>())->text = u"Exposure"; break;
            case 1: {
                auto* b = row->add(std::make_unique<Button>());
                b->id = id;
                b->text = u"Apply";
                // Rows 0, 3, 6 up to 24 have their buttons on, so both states get painted.
                b->on = (r % 3) == 0;
                break;
            }
            case 2: row->add(std::make_unique<Chip>())->text = u"HDR"; break;
            case 3: {
                auto* l = row->add(std::make_unique<Link>());
                l->id = id;
                l->text = u"Details";
                break;
            }
            default: {
                auto* ib = row->add(std::make_unique<IconButton>());
                ib->id = id;
                ib->fixed_width = 32;
                ib->dot = true;
                break;
            }
            }
        }
    }
    return col;
}

struct Fixture {
    WidgetRoot root;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(1920) * 1080 * 4, 20);
    Fixture() {
        // The measure and margin are set before any layout runs, since the widget widths come from
        // them.
        set_canvas_text_measure(eight_a_char);
        set_text_margin(2);
        root.set_root(build_panel());
        // Id 2 is row 0, k = 1: the first button.
        root.hovered_id = 2;
    }
};

void BM_LayoutPanel(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.root.layout({0, 0, 1920, 1080});
        benchmark::DoNotOptimize(f.root.root->children.back()->rect);
    }
}
BENCHMARK(BM_LayoutPanel);

void BM_LayoutAndPaintPanel(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.root.layout({0, 0, 1920, 1080});
        Canvas canvas = Canvas::over(f.pixels.data(), 1920, 1080);
        // Made anew each pass, so text runs do not pile up from one pass to the next.
        PaintOutput out;
        f.root.paint(canvas, out);
        benchmark::DoNotOptimize(out.runs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LayoutAndPaintPanel)->Unit(benchmark::kMillisecond);

void BM_RecordAndReplayPanel(benchmark::State& state) {
    Fixture f;
    DrawList list;
    for (auto _ : state) {
        // The list outlives the loop; without clearing, each replay would also draw the earlier
        // passes' commands.
        list.commands.clear();
        list.ramp.clear();
        f.root.layout({0, 0, 1920, 1080});
        Canvas rec = Canvas::recording(&list, 1920, 1080);
        PaintOutput out;
        f.root.paint(rec, out);
        Canvas canvas = Canvas::over(f.pixels.data(), 1920, 1080);
        canvas.replay(list);
        benchmark::ClobberMemory();
    }
    // Counts the last pass alone.
    state.counters["commands"] = double(list.commands.size());
}
BENCHMARK(BM_RecordAndReplayPanel)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
