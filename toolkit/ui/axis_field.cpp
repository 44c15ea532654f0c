/*
 * Draws a text field with a coloured axis tag at its left and an optional unit at its right, where
 * dragging sideways from the tag changes the number. The press picks the mode: on the tag it
 * records the start, elsewhere the text field handles it, and later drags follow that choice.
 */
#include "tarnwick/ui/axis_field.h"

#include <algorithm>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/number_text.h"

namespace tarnwick::ui {

namespace {

constexpr Color kAxisColours[3] = {rgb(0xE84858, 1.0f), rgb(0x78D660, 1.0f), rgb(0x5896F6, 1.0f)};
constexpr char16_t kAxisLetters[3][2] = {u"X", u"Y", u"Z"};
constexpr int32_t kTagWidth = 16;

}  // namespace

void AxisField::layout(const Theme& theme_, const Rect& rect_) {
    reserve_right = unit_width(theme_);
    Widget::layout(theme_, rect_);
}

int32_t AxisField::unit_width(const Theme& theme_) const {
    if (unit.empty()) return 0;
    return measure_text(0, unit) + 2 * theme_.axis_unit_gap + 3;
}

Rect AxisField::tag_rect(const Theme& theme_) const {
    const Rect b = box_rect(theme_);
    return Rect{rect.x0, b.y0, rect.x0 + kTagWidth, b.y1};
}

void AxisField::on_press(int32_t x, int32_t y) {
    // A zero step turns tag dragging off; the 64-bit sum cannot overflow when x0 is near the int
    // maximum.
    if (step_size != 0 && x >= rect.x0 && int64_t(x) < int64_t(rect.x0) + kTagWidth) {
        dragging = true;
        drag_x = x;
        drag_value = parse_number(text, 0);
        return;
    }
    dragging = false;
    TextField::on_press(x, y);
}

void AxisField::on_drag(int32_t x, int32_t y) {
    if (!dragging) {
        TextField::on_drag(x, y);
        return;
    }
    // The pixel distance is taken in 64 bits: a drag may start near one end
    // of the int range and end near the other.
    const float v = float(int64_t(x) - drag_x) * step_size + drag_value;
    // Counted from the value at the press, so rounding never accumulates: from 2 at step 0.1, 25
    // pixels right gives 4.5.
    const std::u16string s = format_number(v, decimals);
    if (s != text) {
        TextField::set_text(s);
        dragged = true;
    }
}

void AxisField::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    TextField::paint(canvas, theme_, state, output);
    // An axis out of range takes the nearest entry, so 7 is drawn as Z.
    const int32_t k = std::clamp(axis, 0, 2);
    Color tag = kAxisColours[k];
    tag.a = enabled ? 0.95f : 0.35f;
    const Rect t = tag_rect(theme_);
    canvas.fill_rect(t, 4.0f, tag);
    add_text_run(output, canvas, t, kAxisLetters[k], 0, 1, rgb(0x101012, 1.0f), 0);
    if (!unit.empty()) {
        const Rect b = box_rect(theme_);
        const int32_t w = measure_text(0, unit);
        Color c = theme_.text_muted;
        c.a = 0.7f;
        add_text_run(output, canvas, {b.x1 - 2 * theme_.axis_unit_gap - theme_.field_pad_x - w, b.y0,
                                      b.x1 - theme_.field_pad_x, b.y1},
                     unit, 0, 2, c, 0);
    }
}

// Reading clears the flag, so a run of changes is reported once.
bool AxisField::take_dragged() {
    const bool d = dragged;
    dragged = false;
    return d;
}

}  // namespace tarnwick::ui
