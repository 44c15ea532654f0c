// Single-line text entry: the text box painter and its geometry, shared by
// text fields and the slider's value box, the captioned TextField, and the
// tree functions with which hosts scrub numeric widgets. Text widths are
// measured in text style 1 through the canvas's text-measure hook and are 0
// without one.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

#include "tarnwick/ui/edit_buffer.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

// One box for paint_text_box.
struct TextBox {
    Rect rect;
    std::u16string text;
    const TextEdit* edit = nullptr;  // caret and selection drawn from it; null: none
    std::u16string placeholder;  // shown while text is empty and the box is not focused
    int32_t align = 2;  // 2 right-aligns the text, anything else left-aligns it
    bool focused = false;
    bool caret_on = true;
    bool live = true;
    bool hovered = false;
    Color color = rgb(0xECEEF2, 1.0f);
    int32_t* scroll = nullptr;  // the owner's horizontal scroll, kept up to date here
    int32_t reserve_right = 0;
};

Rect field_inner_rect(const Theme& theme, const Rect& rect);
int32_t text_origin_x(const Rect& rect, std::u16string_view text, int32_t align, int32_t scroll);
int32_t caret_x(const Rect& rect, std::u16string_view text, uint64_t index, int32_t align, int32_t scroll);
// The index whose caret position lies nearest x (the smaller on ties).
uint64_t index_at_x(const Rect& rect, std::u16string_view text, int32_t align, int32_t scroll, int32_t x);
void keep_caret_visible(const Rect& rect, std::u16string_view text, uint64_t caret, int32_t& scroll);
void paint_text_box(Canvas& canvas, const Theme& theme, PaintOutput& output, const TextBox& box);

class TextField : public Widget {
public:
    std::u16string label;
    int32_t label_width = 104;
    int32_t box_width = 0;  // > 0: the box has this width at the right edge
    std::u16string text;  // the committed text
    int32_t align = 2;
    float step_size = 0;  // 0: not steppable
    int32_t decimals = 2;  // used clamped to 0..6
    float minimum = std::numeric_limits<float>::lowest();
    float maximum = std::numeric_limits<float>::max();
    int32_t reserve_right = 0;
    uint64_t max_chars = 16;
    std::u16string placeholder;
    std::function<bool(char16_t)> filter;
    // Shown as one bullet per character; copying gives nothing.
    bool masked = false;
    std::function<bool(const std::u16string&)> validate;
    TextEdit edit;
    bool fresh = false;
    double step_remainder = 0;
    bool changed = false;
    bool editing = false;
    bool keep_first_press = false;
    int32_t press_x = 0;
    mutable int32_t scroll_x = 0;  // display state, kept up to date by paint

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    bool captures_drag() const override { return enabled; }
    bool takes_focus() const override { return enabled; }
    void on_focus() override;
    bool on_blur() override;
    bool on_char(char16_t ch) override;
    bool on_key(Key key, uint16_t mods) override;
    std::u16string selected_text() const override { return masked ? std::u16string() : edit.selected_text(); }
    bool paste(std::u16string_view text) override;
    bool shows_caret() const override { return editing; }
    bool can_step() const override;
    bool step(float delta) override;
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;

    // Takes the edit text as the committed text; false when it equals it or
    // validate refuses it (the edit text then reverts).
    bool commit();
    // The owner's way to show a value: both texts, without raising changed.
    void set_text(std::u16string_view s);
    const std::u16string& shown_text() const { return editing ? edit.text : text; }
    Rect box_rect(const Theme& theme) const;
    Rect text_rect(const Theme& theme) const;
    uint64_t index_at(const Theme& theme, int32_t x) const;
    void keep_caret_visible(const Theme& theme);
    bool take_changed();
};

// The id of the steppable widget at a point, or 0.
int32_t steppable_at(Widget* root, int32_t x, int32_t y);
// Steps the widget with the id when it can step.
bool step_widget(Widget* root, int32_t id, float delta);

}  // namespace tarnwick::ui
