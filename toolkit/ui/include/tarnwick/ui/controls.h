// Text and button widgets (Label, Prose, Button, IconButton, Chip, Link,
// ModeChip) and the paint machinery that every control shares: its state in
// a frame, the common background, the icon colour, text runs and the word
// wrapper. Text is measured through the canvas's text-measure hook.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

enum class ControlState : uint8_t { Disabled = 0, Normal = 1, Hovered = 2, Pressed = 3 };

bool is_live(const Widget& widget, const PaintState& state);
ControlState control_state(const Widget& widget, const PaintState& state);

struct BackgroundStyle {
    float radii[4] = {0, 0, 0, 0};
    bool on = false;
    bool framed = false;
    bool outline = false;
};

void paint_control_background(Canvas& canvas, const Theme& theme, const Rect& rect, ControlState state,
                              const BackgroundStyle& style);

// The theme's icon colour: disabled, on, hot or at rest.
Color icon_colour(const Theme& theme, bool live, bool selected, bool hot);

void add_text_run(PaintOutput& output, const Canvas& canvas, const Rect& rect, std::u16string_view text,
                  uint32_t style, int32_t align, Color colour, int32_t extra);

// Greedy word wrap at U+0020; overlong words are cut at characters.
std::vector<std::u16string> wrap_words(const Theme& theme, std::u16string_view text, uint32_t style, int32_t width);

// Width of a style-0 text, or characters x row_char_width without measurement.
int32_t text_width(const Theme& theme, std::u16string_view text);

// True when the view is a usable icon mask.
bool has_icon(const PixelView& icon);

class Label : public Widget {
public:
    std::u16string text;
    int32_t style = 0;
    int32_t alignment = 0;
    bool own_colour = false;
    Color colour = rgb(0xECEEF2, 1.0f);
    int32_t extra = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    int32_t natural_width(const Theme& theme) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Prose : public Widget {
public:
    std::u16string text;
    int32_t style = 0;
    bool own_colour = false;
    Color colour = rgb(0xECEEF2, 1.0f);

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Button : public Widget {
public:
    std::u16string text;
    bool toggles = false;
    bool on = false;

    int32_t height(const Theme& theme, int32_t width) const override;
    int32_t natural_width(const Theme& theme) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
};

class IconButton : public Widget {
public:
    PixelView icon;
    bool on = false;
    bool toggles = false;
    bool underline = false;
    bool dot = false;
    bool round_left = true;
    bool round_right = true;
    bool accent_icon = false;
    bool own_icon_colour = false;
    Color icon_color;
    std::u16string label;
    int32_t extra = 0;
    int32_t max_label_width = 0;
    bool compact = false;
    bool accent_when_on = false;
    bool busy = false;  // a job runs for what the button opens: a strip along its bottom

    bool shows_label() const { return !label.empty() && !compact; }
    int32_t label_width(const Theme& theme) const;
    Color content_icon_colour(const Theme& theme, bool live, const PaintState& state) const;

    int32_t height(const Theme& theme, int32_t width) const override;
    int32_t width(const Theme& theme) const override;
    bool set_compact(bool compact) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
    void corner_radii(const Theme& theme, float out[4]) const override;
};

class Chip : public Widget {
public:
    std::u16string text;
    Color fill = rgb(0xE8A33D, 0.18f);
    Color text_colour = rgb(0xE8A33D, 1.0f);
    int32_t pill_height = 20;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Link : public Widget {
public:
    std::u16string text;
    int32_t alignment = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
};

class ModeChip : public Widget {
public:
    PixelView icon;
    std::u16string label;
    bool active = false;
    bool open = false;
    bool dot = false;
    Widget* trailing = nullptr;  // one of its own children, or null
    bool compact = false;

    int32_t label_width(const Theme& theme) const;
    int32_t height(const Theme& theme, int32_t width) const override;
    int32_t width(const Theme& theme) const override;
    bool set_compact(bool compact) override;
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
};

}  // namespace tarnwick::ui
