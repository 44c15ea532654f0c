// The row builders the display panel's cards are made of, the value scales
// and formatters the panel installs on sliders, and the two functions that
// mark lines of the script notebook. Builders that append take the
// container first and return the appended widget; "make" builders only make
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_area.h"
#include "tarnwick/ui/text_field.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ScriptLineEntry;

std::unique_ptr<ui::IconButton> make_named_icon_button(int32_t id, std::u16string_view name);
ui::IconButton* add_plain_icon_button(ui::Widget& row, int32_t id, std::u16string_view tooltip);
// 26 x 26, or 24 x 24 for the timeline tools.
ui::IconButton* add_square_icon_button(ui::Widget& row, int32_t id, std::u16string_view tooltip, int32_t size = 26);
// A disabled 28 x 28 icon button.
ui::IconButton* add_icon_button(ui::Widget& row, int32_t id, std::u16string_view tooltip);
// An icon button 32 px wide showing an icon mask of width x height; the
// panel shares ownership of the pixels for as long as it lives, so the
// button never points into a buffer its caller frees. Without enough bytes
// for the size the button shows no picture.
ui::IconButton* add_picture_button(DisplayPanel& panel, ui::Widget& row, int32_t id,
                                   std::shared_ptr<const std::vector<uint8_t>> pixels, int32_t width, int32_t height,
                                   std::u16string_view tooltip, bool enabled);
// Id `weight_paint_ids::step_id(r, c)`, kept in the panel's brush button table; r 0..3, c 0..3.
ui::IconButton* add_brush_step_button(DisplayPanel& panel, ui::Widget& row, int32_t r, int32_t c,
                                      std::u16string_view tooltip, int32_t width);
ui::Button* add_button(ui::Widget& column, int32_t id, std::u16string_view caption);
ui::Button* add_disabled_button(ui::Widget& column, int32_t id, std::u16string_view caption);
ui::Button* add_hidden_button(ui::Widget& column, int32_t id, std::u16string_view caption);
// A button whose fixed width fits its caption under the theme (7 px a
// character while text cannot be measured yet).
ui::Button* add_fitted_button(const ui::Theme& theme, ui::Widget& column, int32_t id, std::u16string_view caption);
// Height 32, the caption, tooltip and emphasis.
ui::Button* add_tall_button(ui::Widget& column, int32_t id, std::u16string_view caption, std::u16string_view tooltip,
                            bool emphasis);
// The width that fits the caption (0 without a caption) and height 24.
ui::Button* fit_button(const ui::Theme& theme, ui::Button* button);
// The button's caption width plus twice the theme's button inset; 0 without
// a caption.
int32_t fitted_button_width(const ui::Theme& theme, const ui::Button& button);
// Label and box widths, fixed width their sum, the row's fixed height, step
// 1, no decimals.
ui::TextField* add_frame_field(ui::Widget& row, int32_t id, std::u16string_view label, int32_t label_width = 36,
                               int32_t box_width = 56);
// Hidden; label 40, box 76, width 116, step 0.01, 3 decimals.
ui::TextField* add_hidden_decimal_field(ui::Widget& row, int32_t id, int32_t height);
// Fixed height 32.
ui::Toggle* add_toggle(ui::Widget& column, int32_t id, std::u16string_view label, bool on);
// A Row with gap 12 and right inset 10.
std::unique_ptr<ui::Row> make_button_row();
// Appends count hidden empty labels 20 px high and pushes each into list.
void add_spare_lines(ui::Widget& column, int32_t count, std::vector<ui::Label*>& list);
// A title 22 px high, then a grid (theme gap, cells at least 32 px wide and
// two thirds as high) of four tiles base + 0..3.
ui::Grid* add_size_choice(const ui::Theme& theme, ui::Widget& column, std::u16string_view title, int32_t base_id,
                          const std::u16string_view (&choices)[4]);
// The same with cells at least 60 px wide and two fifths as high.
ui::Grid* add_texture_choice(const ui::Theme& theme, ui::Widget& column, std::u16string_view title, int32_t base_id,
                             const std::u16string_view (&choices)[4]);

// Slider scales: a pair of functions from value to track 0..1 and back.
struct SliderScale {
    std::function<float(float)> to_track;
    std::function<float(float)> from_track;
};
void install_scale(ui::Slider& slider, SliderScale scale);
// ln(max(v, 1)) / k and e^(k t).
SliderScale log_scale(float k);
// (ln(max(v, 0.1)) - lo) / (hi - lo) and e^(lo + (hi - lo) t).
SliderScale log_range_scale(float lo, float hi);
// 0 below the floor, else (log2 v - lo) / (hi - lo); 0 for t <= 0, else
// 2^(lo + (hi - lo) t).
SliderScale stop_scale(float lo, float hi, float floor);
// signed_exp_track and signed_exp_value with the range read at every call.
SliderScale signed_exp_scale(std::function<float()> range);
float signed_exp_track(float value, float range);
float signed_exp_value(float track, float range);

// "%+.2f EV" of the slider value plus the panel's exposure offset, read at
// every call.
std::u16string format_ev_with_offset(const DisplayPanel& panel, float value);
// "%+.4g" without metres; with metres "%+.2f mm" below 0.1 in magnitude,
// else "%+.3f m"; exactly 0 shows "0".
std::u16string format_signed_length(float value, bool metres);
std::u16string format_offset_length(const DisplayPanel& panel, float value);

// The panel's "##" line for a notebook line: the text after its first two
// characters, trimmed of spaces and tabs, compared exactly with the keys.
const ScriptLineEntry* script_mark(const DisplayPanel& panel, std::u16string_view line);
// 0 for a line not starting with "##"; else the entry's mark, 1 without one.
ui::TextArea::Mark mark_script_line(const DisplayPanel& panel, std::u16string_view line);
// The entry's text for a "##" line that has one; else empty.
std::u16string script_line_hint(const DisplayPanel& panel, std::u16string_view line);

}  // namespace tarnwick::dopus
