// The row builders' settings, the slider scales and the panel's own
// formatters, and the script notebook's line marks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "panels/display/row_builders.h"
#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(RowBuilders, Settings) {
    const ui::Theme theme;
    ui::Row row;
    row.fixed_height = 30;
    ui::TextField* frame = add_frame_field(row, 562, u"", 0, 72);
    EXPECT_EQ(frame->fixed_width, 72);  // without a label the box is the whole width
    EXPECT_EQ(frame->fixed_height, 30);
    EXPECT_EQ(frame->step_size, 1.0f);
    EXPECT_EQ(frame->decimals, 0);
    EXPECT_EQ(add_frame_field(row, 563, u"Start")->fixed_width, 92);
    ui::TextField* hidden = add_hidden_decimal_field(row, 625, 24);
    EXPECT_FALSE(hidden->visible);
    EXPECT_EQ(hidden->fixed_width, 116);
    EXPECT_EQ(hidden->decimals, 3);

    ui::Column column;
    ui::Button empty;
    EXPECT_EQ(fit_button(theme, &empty)->fixed_width, 0);  // 0 = measure
    EXPECT_EQ(empty.fixed_height, 24);
    EXPECT_EQ(fit_button(theme, nullptr), nullptr);
    EXPECT_FALSE(add_disabled_button(column, setups_ids::kLoad, u"Load")->enabled);
    EXPECT_FALSE(add_hidden_button(column, rig_ids::kCenter, u"Center")->visible);
    ui::Button* tall = add_tall_button(column, 30, u"Save", u"Save the still", true);
    EXPECT_EQ(tall->fixed_height, 32);
    EXPECT_TRUE(tall->on);
    EXPECT_EQ(add_toggle(column, 17, u"Tooltips", true)->fixed_height, 32);
    EXPECT_EQ(make_named_icon_button(9, u"Pick")->fixed_width, 28);
    EXPECT_FALSE(add_icon_button(row, 3, u"x")->enabled);
    auto buttons = make_button_row();
    EXPECT_EQ(buttons->gap, 12);
    EXPECT_EQ(buttons->pad_right, 10);
    std::vector<ui::Label*> lines;
    add_spare_lines(column, 3, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[2]->visible);
    EXPECT_EQ(lines[2]->fixed_height, 20);
    const std::u16string_view sizes[4] = {u"512", u"1K", u"2K", u"4K"};
    ui::Grid* grid = add_size_choice(theme, column, u"Largest", 0x40000, sizes);
    EXPECT_EQ(grid->children.size(), 4u);
    EXPECT_EQ(grid->children[3]->id, 0x40003);
    EXPECT_EQ(grid->min_cell_width, 32);
    // Cells are two thirds and two fifths as high as they are wide.
    EXPECT_EQ(grid->cell_height(300), grid->cell_width(300) * 2 / 3);
    ui::Grid* budget = add_texture_choice(theme, column, u"Budget", 0x3F000, sizes);
    EXPECT_EQ(budget->cell_height(300), budget->cell_width(300) * 2 / 5);

    DisplayPanel panel;
    ui::Row brush;
    EXPECT_EQ(add_brush_step_button(panel, brush, 2, 3, u"+", 30)->id, weight_paint_ids::step_id(2, 3));
    EXPECT_EQ(panel.brush_buttons[11]->fixed_width, 30);
}

TEST(RowBuilders, PictureButtonsShareTheirPixels) {
    DisplayPanel panel;
    ui::Row row;
    auto pixels = std::make_shared<std::vector<uint8_t>>(16 * 16, uint8_t(200));
    const uint8_t* data = pixels->data();
    ui::IconButton* b = add_picture_button(panel, row, 430, pixels, 16, 16, u"Move this shot up", false);
    pixels.reset();  // the caller lets go; the panel keeps the pixels alive
    EXPECT_EQ(b->icon.pixels, data);
    EXPECT_EQ(b->icon.pixels[255], 200);
    EXPECT_EQ(b->fixed_width, 32);
    EXPECT_FALSE(b->enabled);
    auto short_buffer = std::make_shared<std::vector<uint8_t>>(10);
    EXPECT_EQ(add_picture_button(panel, row, 431, short_buffer, 16, 16, u"", true)->icon.pixels, nullptr);
    EXPECT_EQ(add_picture_button(panel, row, 432, nullptr, 16, 16, u"", true)->icon.pixels, nullptr);
}

TEST(RowBuilders, Scales) {
    const float k = std::log(2000.0f);
    const SliderScale print = log_scale(k);
    EXPECT_EQ(print.to_track(1), 0.0f);
    EXPECT_EQ(print.to_track(0.5f), 0.0f);
    EXPECT_NEAR(print.to_track(2000), 1.0f, 1e-6);
    EXPECT_NEAR(print.from_track(1), 2000.0f, 0.01);

    const SliderScale floor = log_range_scale(std::log(0.1f), std::log(8.0f));
    EXPECT_NEAR(floor.to_track(0.01f), 0.0f, 1e-6);
    EXPECT_NEAR(floor.to_track(8), 1.0f, 1e-6);
    EXPECT_NEAR(floor.from_track(0.5f), std::sqrt(0.8f), 1e-5);

    const SliderScale stops = stop_scale(-2, 4, 0.25f);
    EXPECT_EQ(stops.to_track(0.2f), 0.0f);
    EXPECT_NEAR(stops.to_track(1), 2.0f / 6.0f, 1e-6);
    EXPECT_EQ(stops.from_track(0), 0.0f);  // not 2^lo
    EXPECT_EQ(stops.from_track(-1), 0.0f);
    EXPECT_NEAR(stops.from_track(1), 16.0f, 1e-5);

    const struct {
        float value, range, track;
    } cases[] = {
        {3, 0, 0.5f},       {3, -1, 0.5f},    {0, 2, 0.5f},  {2, 2, 1.0f},
        {50, 2, 1.0f},      {-50, 2, 0.0f},   {-2, 2, 0.0f},
    };
    for (const auto& c : cases) EXPECT_NEAR(signed_exp_track(c.value, c.range), c.track, 1e-6) << c.value;
    for (float v : {-1.5f, -0.01f, 0.3f, 1.9f}) EXPECT_NEAR(signed_exp_value(signed_exp_track(v, 2), 2), v, 1e-4) << v;
    EXPECT_EQ(signed_exp_value(0.5f, 2), 0.0f);
    EXPECT_NEAR(signed_exp_value(7, 2), 2.0f, 1e-5);

    float range = 1;
    const SliderScale height = signed_exp_scale([&] { return range; });
    EXPECT_NEAR(height.to_track(1), 1.0f, 1e-6);
    range = 4;  // read at every call
    EXPECT_LT(height.to_track(1), 1.0f);
    ui::Slider slider;
    install_scale(slider, height);
    EXPECT_TRUE(slider.to_track && slider.from_track);
}

TEST(RowBuilders, PanelFormatters) {
    DisplayPanel panel;
    EXPECT_EQ(format_ev_with_offset(panel, 1.5f), u"+1.50 EV");
    panel.exposure_base = -2;
    EXPECT_EQ(format_ev_with_offset(panel, 1.5f), u"-0.50 EV");
    const struct {
        float value;
        bool metres;
        const char16_t* text;
    } cases[] = {
        {0, false, u"0"},          {0, true, u"0"},           {1.5f, false, u"+1.5"},
        {-12346, false, u"-1.235e+04"}, {-0.05f, true, u"-50.00 mm"}, {0.1f, true, u"+0.100 m"},
        {2.25f, true, u"+2.250 m"}, {0.0123f, true, u"+12.30 mm"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_signed_length(c.value, c.metres), c.text) << c.value;
    panel.metres_known = true;
    EXPECT_EQ(format_offset_length(panel, -0.05f), u"-50.00 mm");
}

TEST(RowBuilders, ScriptMarks) {
    DisplayPanel panel;
    panel.script_marks = {{u"lights", ScriptLineEntry{2, u"The lights of the scene"}},
                          {u"camera", ScriptLineEntry{3, u"Where it looks from"}}};
    const struct {
        const char16_t* line;
        ui::TextArea::Mark mark;
        const char16_t* hint;
    } cases[] = {
        {u"#", ui::TextArea::NoMark, u""},
        {u"# lights", ui::TextArea::NoMark, u""},
        {u"## lights", ui::TextArea::GreenMark, u"The lights of the scene"},
        {u"##\t camera \t", ui::TextArea::RedMark, u"Where it looks from"},
        {u"## Camera", ui::TextArea::AmberMark, u""},  // keys compare exactly
        {u"##", ui::TextArea::AmberMark, u""},
        {u"EDIT lights", ui::TextArea::NoMark, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mark_script_line(panel, c.line), c.mark) << std::u16string(c.line).size();
        EXPECT_EQ(script_line_hint(panel, c.line), c.hint);
    }
}

}  // namespace
