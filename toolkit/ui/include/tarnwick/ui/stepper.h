// Two small value widgets: the stepper, a captioned whole number with a
// minus and a plus button (optionally naming each value), and the toggle, a
// captioned on/off switch. Neither changes itself on a press: the owner
// acts on the click the root reports (press_part for a stepper, flipping on
// for a toggle).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

class Stepper : public Widget {
public:
    std::u16string label;
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t mark = 0;
    bool marked = false;
    PixelView minus_icon;
    PixelView plus_icon;
    std::u16string minus_tip;
    std::u16string plus_tip;
    std::u16string value_tip;
    std::vector<std::u16string> value_names;  // shown for the values 0, 1, 2, ...
    uint8_t hovered_part = 0;  // 0 none, 1 minus, 2 plus
    int32_t right_inset = 0;
    int32_t value_column = 0;  // 0 or less: 34
    float step_remainder = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool can_step() const override { return enabled && minimum < maximum; }
    bool step(float delta) override;
    bool hit(int32_t x, int32_t y) const override;
    void mark_value() override;
    bool has_mark() const override { return marked; }
    bool unchanged_since_mark() const override { return !marked || value == mark; }
    bool revert_to_mark() override;
    const std::u16string* tooltip() const override;
    const std::u16string* tooltip_at(int32_t x, int32_t y, Rect& anchor) const override;
    bool on_hover(int32_t x, int32_t y) override;
    bool on_leave() override;

    // Part 0 none, 1 minus button, 2 plus button.
    Rect part_rect(const Theme& theme, int32_t part) const;
    int32_t part_at(const Theme& theme, int32_t x, int32_t y) const;
    bool can_press(int32_t part) const;
    bool press_part(int32_t part);
    std::u16string value_text() const;

private:
    const std::u16string* tip_for(int32_t part) const;
};

class Toggle : public Widget {
public:
    bool on = false;
    std::u16string label;
    std::u16string hint;  // tooltip in place of the widget's own when not empty
    bool switch_right = false;
    int32_t switch_inset = 0;
    bool mark = false;
    bool marked = false;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    void mark_value() override;
    bool has_mark() const override { return marked; }
    bool unchanged_since_mark() const override { return !marked || on == mark; }
    bool revert_to_mark() override;
    const std::u16string* tooltip() const override;

    Rect switch_rect(const Theme& theme) const;
};

}  // namespace tarnwick::ui
