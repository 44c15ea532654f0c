// A 1920 x 1080 panel of the value and text widgets (four columns, each
// with sliders, a gradient slider, a stepper, a toggle, a text field, three
// axis fields, orbit rings and a text area) laid out and painted into a
// BGRA buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/number_text.h"
#include "tarnwick/ui/orbit_rings.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"

namespace {

using namespace tarnwick::ui;

// Builds a tree of widgets once, then times laying it out and painting it over the same pixel
// buffer. The fixture owns the tree and the pixels and installs this function as the text measure
// before any layout. The measure is a fixed 8 units per UTF-16 unit, so "Exposure" is 64 wide and
// no font affects the result. Layout has to come before paint in each pass, since painting uses
// the places that layout gave.
int32_t eight_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 8; }

// Ids are handed out in order from base: three sliders, the gradient slider, stepper, toggle, text
// field, three axis fields, rings and text area take base to base + 11. The row around the axis
// fields gets no id.
std::unique_ptr<Widget> build_column(int32_t base) {
    auto col = std::make_unique<Column>();
    int32_t id = base;
    for (int k = 0; k < 3; ++k) {
        // add takes ownership and returns a plain pointer, which is used here only to fill in the
        // widget while the column keeps it alive.
        auto* s = col->add(std::make_unique<Slider>());
        s->id = id++;
        s->label = u"Exposure";
        s->value = 0.3f * float(k);
        s->format = [](float v) { return format_number(v, 2); };
    }
    auto* hue = col->add(std::make_unique<GradientSlider>());
    hue->id = id++;
    hue->label = u"Hue";
    hue->maximum = 360;
    // t is scaled by 360 to match the slider's maximum, so t = 0.5 gives hue 180.
    hue->gradient = [](float t) { return to_color(hsv_to_rgb(360 * t, 1, 1)); };
    auto* stepper = col->add(std::make_unique<Stepper>());
    stepper->id = id++;
    stepper->label = u"Bounces";
    stepper->maximum = 8;
    auto* toggle = col->add(std::make_unique<Toggle>());
    toggle->id = id++;
    toggle->label = u"Shadows";
    toggle->on = true;
    auto* field = col->add(std::make_unique<TextField>());
    field->id = id++;
    field->label = u"Name";
    field->set_text(u"Studio light");
    auto* axes = col->add(std::make_unique<Row>());
    for (int k = 0; k < 3; ++k) {
        auto* a = axes->add(std::make_unique<AxisField>());
        a->id = id++;
        a->axis = k;
        a->unit = u"m";
        a->set_text(u"1.5");
    }
    auto* rings = col->add(std::make_unique<OrbitRings>());
    rings->id = id++;
    for (int k = 0; k < 3; ++k) {
        rings->handles[k].lit = true;
        rings->handles[k].letter = u"K";
        rings->handles[k].yaw = 2.0f * float(k);
        rings->handles[k].pitch = 0.3f;
    }
    auto* area = col->add(std::make_unique<TextArea>());
    area->id = id++;
    area->rows = 8;
    area->wrap = false;
    area->line_numbers = true;
    std::u16string text;
    // Forty lines against eight rows, so the area holds far more text than its row count.
    for (int line = 0; line < 40; ++line) text += u"rotate key 30 degrees around the target\n";
    area->set_text(text);
    return col;
}

struct Fixture {
    WidgetRoot root;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(1920) * 1080 * 4, 20);
    Fixture() {
        set_canvas_text_measure(eight_a_char);
        auto split = std::make_unique<Split>();
        // Bases 1, 101, 201 and 301 keep the ids of the columns apart; a column uses twelve, so a
        // step of 100 leaves room for more widgets.
        for (int c = 0; c < 4; ++c) split->add(build_column(1 + 100 * c));
        root.set_root(std::move(split));
    }
};

void BM_LayoutAndPaintValueWidgets(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.root.layout({0, 0, 1920, 1080});
        Canvas canvas = Canvas::over(f.pixels.data(), 1920, 1080);
        // Created anew in each pass, so the text runs of one paint do not pile up on those of the
        // last.
        PaintOutput out;
        f.root.paint(canvas, out);
        // Keeps the compiler from dropping the paint, as nothing else reads the runs or, with the
        // clobber below, the pixels.
        benchmark::DoNotOptimize(out.runs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LayoutAndPaintValueWidgets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
