/*
 * Builds the buttons, fields, toggles, labels and choice grids of a panel, and supplies the slider
 * scales and number texts that go with them. The add functions hand a new widget to its parent row
 * or column and return a plain pointer, so the parent keeps ownership and the caller may go on
 * adjusting the widget. Some builders also record what they made in the DisplayPanel, which holds
 * the pixel buffers and brush button pointers. The scale functions return pairs of conversions
 * between a value and a track position from 0 to 1, which install_scale puts on a slider. The
 * script line functions look up a line's mark and hint in the panel's table.
 */
#include "panels/display/row_builders.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/weight_paint_ids.h"
#include "tarnwick/ui/number_text.h"

namespace tarnwick::dopus {

namespace {

// Copies each byte into one UTF-16 unit with no decoding, so it suits ASCII text such as the
// digits from to_chars.
std::u16string widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// "%+.<p>f" without the process locale.
std::u16string signed_fixed(double v, int32_t decimals) {
    std::u16string digits = ui::format_fixed(v, decimals);
    if (digits.empty() || digits.front() != u'-') digits.insert(digits.begin(), u'+');
    return digits;
}

// "%+.4g" without the process locale.
std::u16string signed_general4(double v) {
    // Four significant digits fit in this buffer with ample room, even with sign and exponent.
    // 1234.5678 becomes +1235, and 12346 becomes +1.235e+04.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 4);
    std::string s(buf, r.ptr);
    if (s.empty() || s.front() != '-') s.insert(s.begin(), '+');
    return widen(s);
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// Returns the button unattached, so the caller owns it until it is added to a row.
std::unique_ptr<ui::IconButton> make_named_icon_button(int32_t id, std::u16string_view name) {
    auto b = std::make_unique<ui::IconButton>();
    b->id = id;
    b->name = name;
    b->fixed_width = 28;
    return b;
}

ui::IconButton* add_plain_icon_button(ui::Widget& row, int32_t id, std::u16string_view tooltip) {
    return row.add(make_icon_button(id, tooltip));
}

ui::IconButton* add_square_icon_button(ui::Widget& row, int32_t id, std::u16string_view tooltip, int32_t size) {
    ui::IconButton* b = row.add(make_icon_button(id, tooltip));
    b->fixed_width = size;
    b->fixed_height = size;
    return b;
}

// The button starts disabled; the caller has to enable it once its action is possible.
ui::IconButton* add_icon_button(ui::Widget& row, int32_t id, std::u16string_view tooltip) {
    ui::IconButton* b = add_square_icon_button(row, id, tooltip, 28);
    b->enabled = false;
    return b;
}

// The picture is optional: with a null, undersized or zero-sized buffer the button is still added,
// without an icon.
ui::IconButton* add_picture_button(DisplayPanel& panel, ui::Widget& row, int32_t id,
                                   std::shared_ptr<const std::vector<uint8_t>> pixels, int32_t width, int32_t height,
                                   std::u16string_view tooltip, bool enabled) {
    ui::IconButton* b = row.add(make_icon_button(id, tooltip));
    // One byte per pixel is expected. The sign tests come before the casts, since a negative size
    // would turn into a huge unsigned one, and the product is taken in 64 bits because 65536 x
    // 65536 would wrap to 0 in 32.
    if (pixels && width > 0 && height > 0 && uint64_t(pixels->size()) >= uint64_t(width) * uint64_t(height)) {
        b->icon = ui::PixelView{pixels->data(), pixels->size(), width, height};
        // The view above holds a raw pointer, so the panel must share ownership of the buffer for
        // as long as the icon is drawn. Moving the shared pointer leaves the pixels at the same
        // address.
        panel.held_pictures.push_back(std::move(pixels));
    }
    b->fixed_width = 32;
    b->enabled = enabled;
    return b;
}

ui::IconButton* add_brush_step_button(DisplayPanel& panel, ui::Widget& row, int32_t r, int32_t c,
                                      std::u16string_view tooltip, int32_t width) {
    // Both indices are clamped before use, as they form the widget id and the slot in
    // brush_buttons: r = 2, c = 1 gives slot 9, and the highest is 15. A second button for the
    // same step replaces the first in that slot.
    r = std::clamp(r, 0, 3);
    c = std::clamp(c, 0, 3);
    ui::IconButton* b = row.add(make_icon_button(weight_paint_ids::step_id(r, c), tooltip));
    b->fixed_width = width;
    panel.brush_buttons[size_t(4 * r + c)] = b;
    return b;
}

ui::Button* add_button(ui::Widget& column, int32_t id, std::u16string_view caption) {
    return column.add(make_button(id, caption));
}

ui::Button* add_disabled_button(ui::Widget& column, int32_t id, std::u16string_view caption) {
    ui::Button* b = add_button(column, id, caption);
    b->enabled = false;
    return b;
}

ui::Button* add_hidden_button(ui::Widget& column, int32_t id, std::u16string_view caption) {
    ui::Button* b = add_button(column, id, caption);
    b->visible = false;
    return b;
}

// An empty caption gives 0 rather than two bare insets. The width is a snapshot, so it has to be
// computed again after the text or font changes.
int32_t fitted_button_width(const ui::Theme& theme, const ui::Button& button) {
    if (button.text.empty()) return 0;
    return ui::text_width(theme, button.text) + 2 * theme.button_inset;
}

ui::Button* add_fitted_button(const ui::Theme& theme, ui::Widget& column, int32_t id, std::u16string_view caption) {
    ui::Button* b = add_button(column, id, caption);
    b->fixed_width = fitted_button_width(theme, *b);
    // Before the panel's text is measured (the font may still be loading)
    // the caption is taken at 7 px a character, so that none starts cut.
    if (b->fixed_width <= 2 * theme.button_inset && !caption.empty())
        b->fixed_width = int32_t(caption.size()) * 7 + 2 * theme.button_inset;
    return b;
}

ui::Button* add_tall_button(ui::Widget& column, int32_t id, std::u16string_view caption, std::u16string_view tooltip,
                            bool emphasis) {
    ui::Button* b = column.add(make_button(id, caption, emphasis));
    b->fixed_height = 32;
    b->tooltip_text = tooltip;
    return b;
}

// Accepts null and passes it through, so a lookup result can be given directly.
ui::Button* fit_button(const ui::Theme& theme, ui::Button* button) {
    if (!button) return nullptr;
    button->fixed_width = fitted_button_width(theme, *button);
    button->fixed_height = 24;
    return button;
}

// The height is copied from the row at this moment, so the row's fixed_height must be set before
// the call. Step 1 with no decimals makes it a whole-number field.
ui::TextField* add_frame_field(ui::Widget& row, int32_t id, std::u16string_view label, int32_t label_width,
                               int32_t box_width) {
    auto* f = row.add(std::make_unique<ui::TextField>());
    f->id = id;
    f->label = label;
    f->label_width = label_width;
    f->box_width = box_width;
    f->fixed_width = label_width + box_width;
    f->fixed_height = row.fixed_height;
    f->step_size = 1;
    f->decimals = 0;
    return f;
}

ui::TextField* add_hidden_decimal_field(ui::Widget& row, int32_t id, int32_t height) {
    auto* f = row.add(std::make_unique<ui::TextField>());
    f->id = id;
    f->visible = false;
    f->label_width = 40;
    f->box_width = 76;
    // The sum of label and box width, 40 + 76; change the three together.
    f->fixed_width = 116;
    f->fixed_height = height;
    f->step_size = 0.01f;
    f->decimals = 3;
    return f;
}

ui::Toggle* add_toggle(ui::Widget& column, int32_t id, std::u16string_view label, bool on) {
    auto* t = column.add(std::make_unique<ui::Toggle>());
    t->id = id;
    t->label = label;
    t->on = on;
    t->fixed_height = 32;
    return t;
}

std::unique_ptr<ui::Row> make_button_row() {
    auto row = std::make_unique<ui::Row>();
    row->gap = 12;
    row->pad_right = 10;
    return row;
}

// Adds hidden empty labels to be filled and shown later without rebuilding the column. Pointers
// are appended, so entries already in the list stay, and they are valid only while the column
// keeps its labels.
void add_spare_lines(ui::Widget& column, int32_t count, std::vector<ui::Label*>& list) {
    for (int32_t i = 0; i < count; ++i) {
        ui::Label* l = column.add(make_label(u""));
        l->visible = false;
        l->fixed_height = 20;
        list.push_back(l);
    }
}

namespace {

// The four tiles take the ids base_id to base_id + 3 in the order of the choices, so that run must
// be free of other widgets.
ui::Grid* add_choice_grid(const ui::Theme& theme, ui::Widget& column, std::u16string_view title, int32_t base_id,
                          const std::u16string_view (&choices)[4], int32_t min_cell, int32_t aspect_w,
                          int32_t aspect_h) {
    ui::Label* label = column.add(make_label(title));
    label->fixed_height = 22;
    auto* grid = column.add(std::make_unique<ui::Grid>());
    grid->gap = theme.control_gap;
    grid->min_cell_width = min_cell;
    grid->aspect_w = aspect_w;
    grid->aspect_h = aspect_h;
    for (int32_t i = 0; i < 4; ++i) grid->add(make_tile(base_id + i, choices[i]));
    return grid;
}

}  // namespace

ui::Grid* add_size_choice(const ui::Theme& theme, ui::Widget& column, std::u16string_view title, int32_t base_id,
                          const std::u16string_view (&choices)[4]) {
    // Cells two thirds as high as wide (the grid's aspect is width over
    // height).
    return add_choice_grid(theme, column, title, base_id, choices, 32, 3, 2);
}

// At 5 to 2, a cell of the minimum width 60 is 24 high.
ui::Grid* add_texture_choice(const ui::Theme& theme, ui::Widget& column, std::u16string_view title, int32_t base_id,
                             const std::u16string_view (&choices)[4]) {
    return add_choice_grid(theme, column, title, base_id, choices, 60, 5, 2);
}

// Both directions are replaced together, because a slider mixing two scales would not return to
// the value it was set from.
void install_scale(ui::Slider& slider, SliderScale scale) {
    slider.to_track = std::move(scale.to_track);
    slider.from_track = std::move(scale.from_track);
}

// Covers values from 1 to e^k; anything below 1 sits at the left end. With k = ln 1000, the middle
// of the track is about 31.6.
SliderScale log_scale(float k) {
    return {[k](float v) { return std::log(std::max(v, 1.0f)) / k; }, [k](float t) { return std::exp(k * t); }};
}

// lo and hi are natural logarithms of the end values, not the values themselves, and must differ.
// With lo = 0 and hi = ln 100, the middle gives 10. Raising v to at least 0.1 keeps the logarithm
// finite.
SliderScale log_range_scale(float lo, float hi) {
    return {[lo, hi](float v) { return (std::log(std::max(v, 0.1f)) - lo) / (hi - lo); },
            [lo, hi](float t) { return std::exp(lo + (hi - lo) * t); }};
}

// lo and hi are powers of two, and the left end stands for exactly 0, which a logarithm can't
// reach. With lo = -4 and hi = 4, track 0.5 gives 1 and 0.75 gives 4. A positive floor keeps zero
// and negative values away from log2.
SliderScale stop_scale(float lo, float hi, float floor) {
    return {[lo, hi, floor](float v) { return v < floor ? 0.0f : (std::log2(v) - lo) / (hi - lo); },
            [lo, hi](float t) { return t <= 0 ? 0.0f : std::exp2(lo + (hi - lo) * t); }};
}

// Zero sits at 0.5 and each sign has half the track, with fine control near zero. Half the range
// already lands at about 0.94, and larger magnitudes stop at the ends. A range that is zero,
// negative or NaN gives the centre, avoiding the division.
float signed_exp_track(float value, float range) {
    if (!(range > 0)) return 0.5f;
    const double e6 = std::exp(6.0);
    const double m = std::min(double(std::fabs(value)) / range, 1.0);
    const double sign = value > 0 ? 1.0 : (value < 0 ? -1.0 : 0.0);
    return float(0.5 + 0.5 * sign * std::log((e6 - 1) * m + 1) / 6.0);
}

// Inverse of signed_exp_track: track 0.75 gives t = 0.5 and so (e^3 - 1) / (e^6 - 1), about 4.7%
// of the range.
float signed_exp_value(float track, float range) {
    const double t = std::clamp(2.0 * track - 1.0, -1.0, 1.0);
    const double sign = t > 0 ? 1.0 : (t < 0 ? -1.0 : 0.0);
    return float(sign * (std::exp(6.0 * std::fabs(t)) - 1) / (std::exp(6.0) - 1) * range);
}

// The range is asked for at each conversion, so a changed range takes effect without a new scale.
// Whatever the callable refers to must outlive the slider.
SliderScale signed_exp_scale(std::function<float()> range) {
    return {[range](float v) { return signed_exp_track(v, range()); },
            [range](float t) { return signed_exp_value(t, range()); }};
}

// Shows the sum with the panel's base, not the slider's own value: -0.5 with a base of 1.5 reads
// +1.00 EV.
std::u16string format_ev_with_offset(const DisplayPanel& panel, float value) {
    return signed_fixed(double(value) + panel.exposure_base, 2) + u" EV";
}

// Zero has neither sign nor unit. In metres, 0.05 reads +50.00 mm and 0.25 reads +0.250 m; without
// a known unit the bare number is given to four significant digits.
std::u16string format_signed_length(float value, bool metres) {
    if (value == 0) return u"0";
    if (!metres) return signed_general4(value);
    if (std::fabs(value) < 0.1f) return signed_fixed(double(value) / 0.001, 2) + u" mm";
    return signed_fixed(value, 3) + u" m";
}

std::u16string format_offset_length(const DisplayPanel& panel, float value) {
    return format_signed_length(value, panel.metres_known);
}

// Drops the first two characters unchecked, so callers test for ## first. Blanks around the rest
// are ignored, and the first equal key wins. The result points into the panel's table and must not
// be kept across changes to it.
const ScriptLineEntry* script_mark(const DisplayPanel& panel, std::u16string_view line) {
    if (line.size() < 2) return nullptr;
    std::u16string_view key = line.substr(2);
    while (!key.empty() && is_blank(key.front())) key.remove_prefix(1);
    while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
    for (const auto& [k, entry] : panel.script_marks)
        if (k == key) return &entry;
    return nullptr;
}

// A ## line without an entry gets the amber mark, while other lines get none. The clamp keeps a
// stored number within 0 to 3 before it is cast to the enum.
ui::TextArea::Mark mark_script_line(const DisplayPanel& panel, std::u16string_view line) {
    if (line.size() < 2 || line.substr(0, 2) != u"##") return ui::TextArea::NoMark;
    const ScriptLineEntry* entry = script_mark(panel, line);
    return entry ? ui::TextArea::Mark(std::clamp(entry->mark, 0, 3)) : ui::TextArea::AmberMark;
}

// Uses the same prefix test and lookup as mark_script_line, so mark and hint come from the same
// entry; no entry means an empty hint.
std::u16string script_line_hint(const DisplayPanel& panel, std::u16string_view line) {
    if (line.size() < 2 || line.substr(0, 2) != u"##") return {};
    const ScriptLineEntry* entry = script_mark(panel, line);
    return entry ? entry->text : std::u16string();
}

}  // namespace tarnwick::dopus
