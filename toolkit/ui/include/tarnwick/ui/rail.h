// Rails: vertical strips of square tool buttons on a dark plate, in one
// column or two (split at a given item), with thin dividers after chosen
// items; and RailGroup, which hangs several rails side by side from its top
// edge. The owning panel reveals a rail through three flags and reserves
// room for it by its stable height.
#pragma once

#include <cstddef>
#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

class Rail : public Widget {
public:
    std::vector<size_t> divider_after;   // item indices followed by a divider
    std::vector<size_t> optional_items;  // counted in the stable height only while visible
    size_t split_at = 0;                 // first item of the second column; 0 = none
    bool two_columns = false;            // split_at takes effect only when set
    bool reveal[3] = {false, false, false};

    // The item column width: control_size or the widest positive fixed width.
    int32_t column_width(const Theme& theme) const;
    // Height of one column with every item that may ever show, so that the
    // reserved room does not jump when optional items come and go.
    int32_t stable_height(const Theme& theme) const;

    int32_t width(const Theme& theme) const override;
    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool clips_children() const override { return true; }

private:
    bool split_active() const { return two_columns && split_at != 0; }
    bool divider_follows(size_t i) const;
    bool divides(size_t i) const;  // a divider follows and it is not at the split
};

// Children that are not rails are ignored by its measuring and layout.
class RailGroup : public Widget {
public:
    int32_t width(const Theme& theme) const override;
    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
};

}  // namespace tarnwick::ui
