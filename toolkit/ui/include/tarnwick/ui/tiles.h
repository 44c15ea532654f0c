// Picture and value displays: Tile (a picker cell with a picture, an icon or
// a caption), Swatch (a colour cell), Figure (a picture fitted into its
// rectangle), Progress (a bar, determinate or sweeping), Separator (a
// hairline), StatRow (a name and a value on one row) and Histogram (bars on
// a logarithmic scale with two markers). Pictures and masks are borrowed.
#pragma once

#include <string>
#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

// The largest rectangle of aspect width : height inside `rect`, centred; the
// rectangle itself when it is empty or a size is not positive.
Rect fit_aspect(const Rect& rect, int32_t width, int32_t height);

class Figure : public Widget {
public:
    PixelView picture;
    std::u16string caption;  // shown when there is no picture

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Progress : public Widget {
public:
    float fraction = 0;
    bool indeterminate = false;
    uint64_t clock = 0;  // milliseconds, advanced by the owner
    Color fill = rgb(0xE8A33D, 1.0f);

    // The bar and the filled part of it, for the widget's rectangle.
    Rect bar(const Theme& theme) const;
    Rect filled(const Theme& theme) const;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Separator : public Widget {
public:
    int32_t height(const Theme& theme, int32_t width) const override { return fixed_height > 0 ? fixed_height : 10; }
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class StatRow : public Widget {
public:
    std::u16string name;
    std::u16string value;
    int32_t name_width = 96;
    bool wrap_value = false;

    int32_t name_column(int32_t width) const;
    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Tile : public Widget {
public:
    PixelView picture;
    PixelView icon;
    PixelView badge;
    std::u16string caption;
    int32_t extra = 0;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled; }
};

class Swatch : public Widget {
public:
    Color colour = rgb(0xFFFFFF, 1.0f);
    std::u16string caption;

    // The caption colour that reads on the swatch colour.
    Color caption_colour(const Theme& theme) const;

    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return enabled && id != 0; }
};

class Histogram : public Widget {
public:
    std::vector<uint32_t> bins;
    std::vector<Color> bar_colours;  // one per bin, may be shorter
    float marker_a = -1;             // the low (clip to black) mark, grey: bin position; negative = none
    float marker_b = -1;             // the high (clip to white) mark, red

    int32_t height(const Theme& theme, int32_t width) const override { return fixed_height > 0 ? fixed_height : 76; }
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

}  // namespace tarnwick::ui
