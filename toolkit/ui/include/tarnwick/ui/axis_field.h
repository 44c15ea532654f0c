// A text field for one coordinate of a vector: a coloured X, Y or Z tag in
// the caption column that changes the number when dragged sideways (one
// pixel, one step), and an optional unit drawn at the right end of the box.
#pragma once

#include <string>

#include "tarnwick/ui/text_field.h"

namespace tarnwick::ui {

class AxisField : public TextField {
public:
    int32_t axis = 0;  // 0 X, 1 Y, 2 Z; used clamped
    std::u16string unit;
    bool dragging = false;
    bool dragged = false;  // a tag drag changed text; the owner reads and clears it
    int32_t drag_x = 0;
    float drag_value = 0;

    AxisField() {
        label_width = 18;
        align = 2;
    }

    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;

    Rect tag_rect(const Theme& theme) const;
    int32_t unit_width(const Theme& theme) const;
    bool take_dragged();
};

}  // namespace tarnwick::ui
