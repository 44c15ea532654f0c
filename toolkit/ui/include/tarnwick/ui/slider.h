// Sliders: a captioned horizontal track with a round knob, a fill up to the
// knob and a value box on the right in which the value can also be typed;
// and the gradient slider, whose track shows a colour ramp its owner gives.
// Owners poll value (and typed) after each input they route into the tree.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "tarnwick/ui/edit_buffer.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

class Slider : public Widget {
public:
    float minimum = 0.0f;
    float maximum = 1.0f;
    float value = 0.0f;
    Color fill_colour = rgb(0x76A8E6, 1.0f);
    std::function<std::u16string(float)> format;  // value box text; none shown while empty
    // A value to track fraction mapping and its inverse, used only as a pair.
    std::function<float(float)> to_track;
    std::function<float(float)> from_track;
    std::u16string label;
    int32_t label_width = 104;
    int32_t value_width = 78;
    float mark = 0.0f;
    bool marked = false;
    float typed_minimum = std::numeric_limits<float>::quiet_NaN();  // NaN: minimum
    float typed_maximum = std::numeric_limits<float>::quiet_NaN();  // NaN: maximum
    bool editable = true;
    uint64_t max_chars = 12;
    TextEdit edit;
    mutable int32_t scroll_x = 0;  // display state, kept up to date by paint
    bool fresh = false;
    bool typed = false;  // a typed value changed value; the owner reads and clears it
    // The press that is being dragged landed in the value box of an editable
    // slider: it only focuses the box, so neither it nor its drag moves the
    // knob.
    bool press_in_box = false;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool captures_drag() const override { return true; }
    bool takes_focus() const override { return enabled && editable; }
    void on_focus() override;
    bool on_blur() override;
    bool on_char(char16_t ch) override;
    bool on_key(Key key, uint16_t mods) override;
    std::u16string selected_text() const override { return edit.selected_text(); }
    bool paste(std::u16string_view text) override;
    bool shows_caret() const override { return !fresh && !edit.text.empty(); }
    bool can_step() const override { return enabled; }
    bool step(float delta) override;
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;
    void mark_value() override;
    bool has_mark() const override { return marked; }
    bool unchanged_since_mark() const override;
    bool revert_to_mark() override;
    bool can_reset() const override { return marked && enabled; }
    virtual Rect track_rect(const Theme& theme) const;

    int32_t x_for_value(const Theme& theme, float v) const;
    int32_t knob_x(const Theme& theme) const { return x_for_value(theme, value); }
    void set_from_pointer(const Theme& theme, int32_t x);
    float typed_min() const;
    float typed_max() const;
    bool commit_typed();
    Rect mark_rect(const Theme& theme) const;
    bool mark_near_knob(const Theme& theme) const;
    Rect value_box_rect(const Theme& theme) const;

protected:
    Rect track_with(const Theme& theme, int32_t thickness) const;
    void paint_knob_mark_caption(Canvas& canvas, const Theme& theme, const PaintState& state,
                                 PaintOutput& output) const;
    bool in_value_box(int32_t x) const;
};

class GradientSlider : public Slider {
public:
    std::function<Color(float)> gradient;  // track colour at a fraction 0..1

    bool takes_focus() const override { return false; }
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    Rect track_rect(const Theme& theme) const override;
};

// Marks a widget and its whole subtree (hidden and disabled widgets too).
void mark_all(Widget* widget);

}  // namespace tarnwick::ui
