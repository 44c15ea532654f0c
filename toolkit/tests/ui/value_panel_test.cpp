// One panel holding one of each value and text widget family, painted on
// the CPU and checked at the pixels its layout names. The picture is also
// written as value_widgets_panel.png into the test's working folder (the
// build folder) for a look by eye.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "input_script.h"
#include "tarnwick/base/png_writer.h"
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
using namespace tarnwick::ui::testing;

constexpr int32_t kWidth = 440, kHeight = 600;
const Color kBackground = rgb(0x141518, 1.0f);

// Letters a run as a box 8 pixels a character and 8 pixels in from the top
// and bottom of its box, within the run's clip.
void letter_boxes(Canvas& canvas, const TextRun& run) {
    const int32_t w = int32_t(run.text.size()) * 8;
    int32_t x = run.x0;
    if (run.align == 1) x = run.x0 + (run.x1 - run.x0 - w) / 2;
    if (run.align == 2) x = run.x1 - w;
    const Rect saved = canvas.clip;
    canvas.clip = intersect(run.clip, Rect{run.x0, run.y0, run.x1, run.y1});
    canvas.fill_rect({x, run.y0 + 8, x + w, run.y1 - 8}, 0, run.color);
    canvas.clip = saved;
}

struct Pixels {
    std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4, 255);
    Color at(int32_t x, int32_t y) const {
        const uint8_t* p = &px[(size_t(y) * kWidth + x) * 4];
        return Color{p[2], p[1], p[0], 1.0f};
    }
};

bool near(Color a, Color b, int32_t tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A colour over the background, as the canvas blends it.
Color over(Color c) {
    auto mix = [&](uint8_t fg, uint8_t bg) { return uint8_t(std::lround(fg * c.a + bg * (1 - c.a))); };
    return Color{mix(c.r, kBackground.r), mix(c.g, kBackground.g), mix(c.b, kBackground.b), 1.0f};
}

TEST(ValuePanel, OneOfEachFamilyPaintsWhereItsLayoutSays) {
    EightPixelText measure;
    WidgetRoot root;
    auto column = std::make_unique<Column>();
    column->pad_left = column->pad_right = column->pad_top = 12;

    auto* slider = column->add(std::make_unique<Slider>());
    slider->id = 1;
    slider->label = u"Exposure";
    slider->value = 0.5f;
    slider->format = [](float v) { return format_number(v, 2); };
    slider->mark = 0.2f;
    slider->marked = true;

    auto* hue = column->add(std::make_unique<GradientSlider>());
    hue->id = 2;
    hue->label = u"Hue";
    hue->maximum = 360;
    hue->value = 120;
    hue->gradient = [](float t) { return to_color(hsv_to_rgb(360 * t, 1, 1)); };
    hue->format = [](float v) { return format_number(v, 0); };

    auto* stepper = column->add(std::make_unique<Stepper>());
    stepper->id = 3;
    stepper->label = u"Bounces";
    stepper->maximum = 5;
    stepper->value = 2;

    auto* toggle = column->add(std::make_unique<Toggle>());
    toggle->id = 4;
    toggle->label = u"Shadows";
    toggle->on = true;
    toggle->switch_right = true;

    auto* field = column->add(std::make_unique<TextField>());
    field->id = 5;
    field->label = u"Name";
    field->set_text(u"Studio");

    auto* axes = column->add(std::make_unique<Row>());
    AxisField* axis[3];
    for (int k = 0; k < 3; ++k) {
        axis[k] = axes->add(std::make_unique<AxisField>());
        axis[k]->id = 6 + k;
        axis[k]->axis = k;
        axis[k]->unit = u"m";
        axis[k]->set_text(format_number(float(k) * 1.5f, 1));
    }

    auto* bottom = column->add(std::make_unique<Row>());
    auto* rings = bottom->add(std::make_unique<OrbitRings>());
    rings->id = 10;
    rings->fixed_width = 196;
    const Color lights[3] = {rgb(0xFFD27A, 1.0f), rgb(0x9CC8FF, 1.0f), rgb(0xFFFFFF, 1.0f)};
    const char16_t* letters[3] = {u"K", u"F", u"R"};
    for (int k = 0; k < 3; ++k) {
        rings->handles[k].color = lights[k];
        rings->handles[k].lit = k != 2;
        rings->handles[k].letter = letters[k];
        rings->handles[k].yaw = 0.6f + 2.1f * float(k);
        rings->handles[k].pitch = 0.4f - 0.5f * float(k);
    }
    rings->handles[0].title = u"Key";
    auto* area = bottom->add(std::make_unique<TextArea>());
    area->id = 9;
    area->rows = 4;
    area->wrap = false;
    area->line_numbers = true;
    area->set_text(u"## light key\nrotate 30\n## render");
    area->marker = [](std::u16string_view line, int32_t) {
        return line.substr(0, 2) == u"##" ? TextArea::GreenMark : TextArea::NoMark;
    };

    root.set_root(std::move(column));
    root.layout({0, 0, kWidth, kHeight});
    root.focused_id = 5;  // the field shows its box focused
    field->on_focus();

    Pixels pixels;
    Canvas canvas = Canvas::over(pixels.px.data(), kWidth, kHeight);
    canvas.fill_rect({0, 0, kWidth, kHeight}, 0, kBackground);
    PaintOutput output;
    root.paint(canvas, output);
    for (const TextRun& run : output.runs) letter_boxes(canvas, run);

    const Theme& theme = root.theme;
    // Slider: the fill up to the knob, the knob, the mark tick above the
    // track, the track beyond the knob.
    const Rect track = slider->track_rect(theme);
    const int32_t cy = (track.y0 + track.y1) / 2;
    EXPECT_TRUE(near(pixels.at(track.x0 + 12, cy), slider->fill_colour));
    EXPECT_TRUE(near(pixels.at(slider->knob_x(theme), cy), theme.knob));
    EXPECT_TRUE(near(pixels.at(track.x1 - 3, cy), over(theme.track)));
    const Rect tick = slider->mark_rect(theme);
    EXPECT_TRUE(near(pixels.at(tick.x0, tick.y0 + 1), over(theme.soft_mark)));
    // Gradient slider: the ramp under its own fraction (a quarter: hue 90).
    const Rect ramp = hue->track_rect(theme);
    const Color quarter = pixels.at(ramp.x0 + (ramp.x1 - ramp.x0) / 4, (ramp.y0 + ramp.y1) / 2);
    EXPECT_TRUE(near(quarter, to_color(hsv_to_rgb(90, 1, 1)), 8));
    // Stepper: both buttons framed; the value between them in text colour.
    const Rect plus = stepper->part_rect(theme, 2);
    EXPECT_TRUE(near(pixels.at((plus.x0 + plus.x1) / 2, plus.y0 + 3), over(theme.control_fill), 2));
    const Rect minus = stepper->part_rect(theme, 1);
    EXPECT_TRUE(near(pixels.at((minus.x1 + plus.x0) / 2, (plus.y0 + plus.y1) / 2), theme.text));
    // Toggle: on, so the green track and the knob at the right end.
    const Rect sw = toggle->switch_rect(theme);
    const int32_t ty = (sw.y0 + sw.y1) / 2;
    EXPECT_TRUE(near(pixels.at(sw.x0 + 6, ty), theme.green_soft));
    EXPECT_TRUE(near(pixels.at(sw.x1 - 11, ty), theme.knob));
    // Text field, focused: the amber border, the darker fill, the selected
    // text over the selection colour.
    const Rect box = field->box_rect(theme);
    EXPECT_TRUE(near(pixels.at((box.x0 + box.x1) / 2, box.y0), theme.field_border_focused, 12));
    EXPECT_TRUE(near(pixels.at(box.x0 + 4, (box.y0 + box.y1) / 2), over(theme.field_fill_focused)));
    // Axis fields: each tag in its axis colour, beside its letter.
    const Color tags[3] = {rgb(0xE84858, 0.95f), rgb(0x78D660, 0.95f), rgb(0x5896F6, 0.95f)};
    for (int k = 0; k < 3; ++k) {
        const Rect tag = axis[k]->tag_rect(theme);
        EXPECT_TRUE(near(pixels.at(tag.x0 + 2, tag.y0 + 4), over(tags[k]))) << k;
    }
    // Orbit rings: the lit key handle in its colour, ringed as the active
    // one; the hollow rim handle filled with the card colour.
    const auto [kx, ky] = rings->handle_position(0);
    EXPECT_TRUE(near(pixels.at(kx + 4, ky - 6), lights[0]));
    EXPECT_TRUE(near(pixels.at(kx, ky - 13), theme.selection, 40));
    // Text area: a green mark in the gutter of its first and third lines.
    const Rect inner = field_inner_rect(theme, area->rect);
    const int32_t lh = theme.text_area_line;
    EXPECT_TRUE(near(pixels.at(inner.x0 + 8 + 3, inner.y0 + lh / 2 + 3), rgb(0xA8D48F, 1.0f)));
    EXPECT_FALSE(near(pixels.at(inner.x0 + 8 + 3, inner.y0 + lh + lh / 2 + 3), rgb(0xA8D48F, 1.0f), 40));
    EXPECT_TRUE(near(pixels.at(inner.x0 + 8 + 3, inner.y0 + 2 * lh + lh / 2 + 3), rgb(0xA8D48F, 1.0f)));

    // Nothing paints past the panel's widgets: the bottom row ends where its
    // layout ends.
    const int32_t last = std::max(rings->rect.y1, area->rect.y1);
    ASSERT_LT(last + 4, kHeight);
    EXPECT_TRUE(near(pixels.at(kWidth / 2, last + 4), kBackground, 0));

    const std::vector<uint8_t> png = tarnwick::encode_png(pixels.px, kWidth, kHeight, tarnwick::png_alpha_opaque);
    ASSERT_FALSE(png.empty());
    if (FILE* f = std::fopen("value_widgets_panel.png", "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

}  // namespace
