/*
 * Implements two row controls whose values can be marked and reverted: an integer with minus and
 * plus buttons, and an on/off switch. The stepper numbers its parts 1 for minus, 2 for plus and 0
 * for neither. Hit tests, hover, tooltips and painting share these numbers and part_rect, so a
 * button reacts exactly where it is drawn. Pointer tests need layout_theme and find no button
 * without it. Dragged travel takes another path, through step, which turns pixels into whole
 * units.
 */
#include "tarnwick/ui/stepper.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

int32_t clamp_to_int(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// One unit per 12 pixels of pointer travel.
constexpr float kStepPixels = 12.0f;

// Digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
std::u16string decimal(int32_t v) {
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

}  // namespace

int32_t Stepper::height(const Theme& theme_, int32_t) const { return fixed_height > 0 ? fixed_height : theme_.row_height; }

// Lays out 24 pixel square buttons from the right edge inwards. With the edge at 300, no inset, a
// gap of 8 and a value column of 34, plus takes 276 to 300 and minus 202 to 226. The 50 pixels
// between them hold the column and a gap on both sides. Other part numbers give an empty rect.
Rect Stepper::part_rect(const Theme& theme_, int32_t part) const {
    if (part != 1 && part != 2) return Rect{};
    const int64_t cy = (int64_t(rect.y0) + rect.y1) / 2;
    const int64_t vw = value_column > 0 ? value_column : 34;
    int64_t d = int64_t(rect.x1) - right_inset;
    if (part == 1) d -= 2 * int64_t(theme_.control_gap) + vw + 24;
    return Rect{clamp_to_int(d - 24), clamp_to_int(cy - 12), clamp_to_int(d), clamp_to_int(cy + 12)};
}

int32_t Stepper::part_at(const Theme& theme_, int32_t x, int32_t y) const {
    // A disabled stepper answers 0 everywhere, so it shows no hovered button.
    if (!enabled || !rect.contains(x, y)) return 0;
    for (int32_t part = 1; part <= 2; ++part)
        if (part_rect(theme_, part).contains(x, y)) return part;
    return 0;
}

// Each button looks at its own limit only, so at maximum plus is dead while minus still works.
bool Stepper::can_press(int32_t part) const {
    if (part == 1) return value > minimum;
    if (part == 2) return value < maximum;
    return false;
}

bool Stepper::press_part(int32_t part) {
    if (!can_press(part)) return false;
    value += part == 1 ? -1 : 1;  // can_press keeps this inside the int range
    return true;
}

std::u16string Stepper::value_text() const {
    // Names are indexed by the value itself from 0. With three names, 2 shows the last one, while
    // 3 or a negative value shows digits.
    if (value >= 0 && uint64_t(value) < value_names.size()) return value_names[size_t(value)];
    return decimal(value);
}

bool Stepper::step(float delta) {
    if (!can_step()) return false;
    // Travel adds up over calls, so a slow drag made of small deltas still reaches a full unit.
    step_remainder += delta;
    // The unit count saturates, and the sum is taken in 64 bits: a huge or
    // infinite travel runs the value to an end instead of wrapping it.
    const int32_t n = saturate_to_int(double(step_remainder) / kStepPixels);
    if (n == 0) return false;
    // Only the travel spent on whole units is taken off: 24 pixels make two units and leave
    // nothing.
    step_remainder -= float(n) * kStepPixels;
    const int32_t old = value;
    value = int32_t(std::clamp<int64_t>(int64_t(value) + n, minimum, maximum));
    if (value == old) {
        // At an end the leftover travel is dropped, so a move back starts from zero.
        step_remainder = 0;
        return false;
    }
    return true;
}

// The label and the value between the buttons do not count as hits.
bool Stepper::hit(int32_t x, int32_t y) const { return enabled && layout_theme && part_at(*layout_theme, x, y) != 0; }

void Stepper::mark_value() {
    mark = value;
    marked = true;
}

bool Stepper::revert_to_mark() {
    if (!marked || value == mark) return false;
    value = mark;
    return true;
}

// Part 0 gets the tip for the value. The pointer refers to a member, so it holds only while the
// widget lives and the tip is not reassigned.
const std::u16string* Stepper::tip_for(int32_t part) const {
    const std::u16string& t = part == 1 ? minus_tip : part == 2 ? plus_tip : value_tip;
    return t.empty() ? nullptr : &t;
}

const std::u16string* Stepper::tooltip() const { return tip_for(hovered_part); }

// Works from the given point and not from hovered_part. anchor is written only when the point is
// inside the row, and then even if the result is null. A disabled stepper gives value_tip anchored
// to the whole row.
const std::u16string* Stepper::tooltip_at(int32_t x, int32_t y, Rect& anchor) const {
    if (!layout_theme || !rect.contains(x, y)) return nullptr;
    const int32_t part = part_at(*layout_theme, x, y);
    anchor = part == 0 ? rect : part_rect(*layout_theme, part);
    return tip_for(part);
}

// Returns true only when the pointer crosses from one part to another, not for each move within a
// button.
bool Stepper::on_hover(int32_t x, int32_t y) {
    const int32_t part = layout_theme ? part_at(*layout_theme, x, y) : 0;
    if (part == hovered_part) return false;
    hovered_part = uint8_t(part);
    return true;
}

bool Stepper::on_leave() {
    if (hovered_part == 0) return false;
    hovered_part = 0;
    return true;
}

void Stepper::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool live = is_live(*this, state);
    const Rect minus = part_rect(theme_, 1), plus = part_rect(theme_, 2);
    if (!label.empty())
        add_text_run(output, canvas, {rect.x0, rect.y0, minus.x0, rect.y1}, label, 0, 0,
                     live ? theme_.text_muted : theme_.text_disabled, 0);
    for (int32_t part = 1; part <= 2; ++part) {
        const Rect r = part == 1 ? minus : plus;
        const bool part_live = live && can_press(part);
        ControlState s = ControlState::Normal;
        // A button at its limit is drawn disabled even though the stepper as a whole is live.
        if (!part_live)
            s = ControlState::Disabled;
        else if (hovered_part == part && id != 0)
            s = id == state.pressed ? ControlState::Pressed : id == state.hovered ? ControlState::Hovered : ControlState::Normal;
        BackgroundStyle style;
        std::fill(style.radii, style.radii + 4, float(theme_.radius));
        style.framed = style.outline = true;
        paint_control_background(canvas, theme_, r, s, style);
        const PixelView& icon = part == 1 ? minus_icon : plus_icon;
        if (has_icon(icon)) {
            const bool hot = s == ControlState::Hovered || s == ControlState::Pressed;
            canvas.draw_mask(r.x0 + (r.x1 - icon.width - r.x0) / 2, r.y0 + (r.y1 - icon.height - r.y0) / 2, icon,
                             icon_colour(theme_, part_live, false, hot));
        }
    }
    add_text_run(output, canvas, {minus.x1, rect.y0, plus.x0, rect.y1}, value_text(), 1, 1,
                 live ? theme_.text : theme_.text_disabled, 0);
    // The dot sits midway between the buttons, with its lower edge three pixels above the bottom
    // of the row.
    if (!unchanged_since_mark())
        canvas.fill_circle(int32_t((int64_t(minus.x1) + plus.x0) / 2),
                           clamp_to_int(int64_t(rect.y1) - theme_.mark_radius - 3), float(theme_.mark_radius),
                           faded(theme_.soft_mark, live));
}

int32_t Toggle::height(const Theme& theme_, int32_t) const { return fixed_height > 0 ? fixed_height : theme_.row_height; }

// Centres the switch in the row's height. switch_inset counts only when the switch stands on the
// right.
Rect Toggle::switch_rect(const Theme& theme_) const {
    const int64_t w = theme_.switch_width, h = theme_.switch_height;
    const int64_t x = switch_right ? int64_t(rect.x1) - w - switch_inset : rect.x0;
    const int64_t cy = (int64_t(rect.y0) + rect.y1) / 2;
    const int64_t y0 = cy - h / 2;
    return Rect{clamp_to_int(x), clamp_to_int(y0), clamp_to_int(x + w), clamp_to_int(y0 + h)};
}

void Toggle::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const ControlState s = control_state(*this, state);
    const bool live = is_live(*this, state);
    const Rect sw = switch_rect(theme_);
    const float h = float(theme_.switch_height);
    // The knob radius leaves three pixels inside the switch: a height of 22 gives k = 8, and the
    // knob centre stops 11 pixels from either end.
    const int32_t k = theme_.switch_height / 2 - 3;
    const int32_t cy = int32_t((int64_t(rect.y0) + rect.y1) / 2);
    const Color track = on                              ? theme_.green_soft
                        : s == ControlState::Pressed    ? theme_.control_pressed
                        : s == ControlState::Hovered    ? theme_.control_hover
                                                        : theme_.control_fill;
    canvas.fill_rect(sw, h, greyed(track, live));
    if (!on) canvas.stroke_rect(sw, h, 1.0f, faded(theme_.control_border, live));
    if (s == ControlState::Hovered || s == ControlState::Pressed)
        canvas.stroke_rect(sw, h, float(theme_.outline_width),
                           s == ControlState::Pressed ? theme_.control_border_hover : theme_.control_hover);
    const int32_t right_x = sw.x1 - k - 3, left_x = sw.x0 + 3 + k;
    // The dot marks where the knob would stand in the marked state. It is drawn first so that the
    // knob stays on top.
    if (!unchanged_since_mark())
        canvas.fill_circle(mark ? right_x : left_x, cy, float(theme_.mark_radius), faded(theme_.soft_mark, live));
    const int32_t kx = on ? right_x : left_x;
    canvas.fill_circle(kx, cy, float(k + 1), faded(theme_.knob_shadow, live));
    canvas.fill_circle(kx, cy, float(k), faded(theme_.knob, live));
    if (!label.empty()) {
        // The label takes the side the switch leaves free, ten pixels away from it.
        const Rect box = switch_right ? Rect{rect.x0, rect.y0, sw.x0 - 10, rect.y1} : Rect{sw.x1 + 10, rect.y0, rect.x1, rect.y1};
        add_text_run(output, canvas, box, label, 0, 0, live ? theme_.text_muted : theme_.text_disabled, 0);
    }
}

void Toggle::mark_value() {
    mark = on;
    marked = true;
}

bool Toggle::revert_to_mark() {
    if (!marked || on == mark) return false;
    on = mark;
    return true;
}

// A hint takes precedence over tooltip_text, and null means there is nothing to show.
const std::u16string* Toggle::tooltip() const {
    if (!hint.empty()) return &hint;
    return tooltip_text.empty() ? nullptr : &tooltip_text;
}

}  // namespace tarnwick::ui
