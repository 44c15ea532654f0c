// The layout containers: Column (stacked), Group (a framed Column), Row
// (shared widths, optionally wrapping), Split (equal columns or a stack) and
// Card (a framed, shadowed, scrollable panel around one content Column).
// Every container clips its children to its rectangle.
#pragma once

#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

class Column : public Widget {
public:
    int32_t pad_left = 0, pad_top = 0, pad_right = 0, pad_bottom = 0;
    int32_t gap = 8;

    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    bool clips_children() const override { return true; }
};

class Group : public Column {
public:
    Group() {
        pad_left = 8;
        pad_top = 4;
        pad_right = 8;
        pad_bottom = 6;
    }
    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Row : public Widget {
public:
    int32_t pad_left = 0, pad_top = 0, pad_right = 0, pad_bottom = 0;
    int32_t gap = 8;
    bool wrap = false;

    // Widths of the visible children for an inner width; the line count.
    int32_t measure(const Theme& theme, int32_t width, std::vector<int32_t>& widths) const;
    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    bool clips_children() const override { return true; }
};

class Split : public Widget {
public:
    int32_t gap = 8;
    bool vertical = false;
    // Narrower than this the columns stand one above the other: a card whose
    // columns were drawn for its wide form keeps every control whole in its
    // narrow one. 0: never.
    int32_t stack_below = 0;

    bool stacked(int32_t width) const { return vertical || width < stack_below; }

    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    bool clips_children() const override { return true; }
};

class Card : public Widget {
public:
    Column* content = nullptr;
    int32_t insets[4] = {-1, -1, -1, -1};
    int32_t content_gap = -1;
    int32_t scroll_offset = 0;
    int32_t content_height = 0;
    int32_t viewport_height = 0;
    int32_t press_y = 0;
    int32_t scroll_at_press = 0;

    Card();
    int32_t max_scroll() const;
    bool set_scroll(int32_t offset);

    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return true; }
    bool clips_children() const override { return true; }
    bool captures_drag() const override { return max_scroll() > 0; }
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;
    bool scroll(int32_t lines) override;

private:
    void insets_for(const Theme& theme, int32_t out[4]) const;
    int32_t gap_for(const Theme& theme) const { return content_gap >= 0 ? content_gap : theme.card_gap; }
};

}  // namespace tarnwick::ui
