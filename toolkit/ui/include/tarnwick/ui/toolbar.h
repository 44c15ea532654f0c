// Toolbar: a pill-shaped floating bar of small controls laid out left to
// right, which fits itself to the room it is given (optional items leave
// for an overflow button, stray dividers disappear, items compact or hide in
// a given order). ToolbarDivider is the thin line between groups of items;
// Segmented joins icon buttons into one control, one pixel apart.
#pragma once

#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

// The natural width of a row of bar items: their bar widths (fixed_width
// when positive, else `width`), bar_gap between, the bar's side pads.
int32_t bar_width(const Widget& widget, const Theme& theme);

class Toolbar : public Widget {
public:
    bool reveal[3] = {false, false, false};
    Widget* overflow = nullptr;  // one of its own children, or null
    std::vector<int32_t> highlighted_ids;
    std::vector<int32_t> compact_order;
    std::vector<int32_t> drop_ids;
    std::vector<int32_t> hidden_ids;
    std::vector<int32_t> optional_ids;
    std::vector<int32_t> candidate_ids;
    std::vector<int32_t> shown_ids;

    int32_t bar_width(const Theme& theme) const { return ui::bar_width(*this, theme); }
    // Fits the bar into `available` pixels (see the class comment).
    void fit(const Theme& theme, int32_t available);

    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool clips_children() const override { return true; }

private:
    // Whether each child's id is among hidden_ids and optional_ids, how
    // many times it is in shown_ids, its width uncompacted and whether it
    // is a divider, by the child's place.
    struct ItemLists {
        std::vector<uint8_t> hidden, optional, divider;
        std::vector<int32_t> shown, widths;
    };
    // Each child's visibility from the lists and shown_ids, uncompacted.
    void apply(const ItemLists& lists);
    void tidy_dividers();
    Widget* child_with(int32_t id) const;
    int32_t tidied_width(const Theme& theme);
    // The bar's width were apply(lists) and tidy_dividers() run, worked
    // out from the lists alone.
    int32_t trial_width(const Theme& theme, const ItemLists& lists) const;
};

class ToolbarDivider : public Widget {
public:
    bool is_divider() const override { return true; }
    int32_t width(const Theme& theme) const override { return theme.bar_divider_space; }
    int32_t height(const Theme& theme, int32_t width) const override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

class Segmented : public Widget {
public:
    bool outlined = false;

    int32_t width(const Theme& theme) const override;
    int32_t height(const Theme& theme, int32_t width) const override { return theme.control_size; }
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
};

}  // namespace tarnwick::ui
