// Tree: the scrolling outline of the display panel. One fixed-height row per
// item, indented by depth, with a disclosure triangle for rows with
// children, an optional item icon, a bold label, grey counters and tags at
// the right and up to three 22-pixel buttons (two toggles and an action).
// The owner fills the rows and icons, forwards pointer and wheel input and
// acts on the row and part that Tree::hit reports; the tree keeps only the
// scroll offset, the hover and the selection set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

struct TreeRow {
    std::u16string label;
    std::u16string tag;  // empty: none
    int32_t id = -1;     // the owner's item id; -1 for none
    int32_t depth = 0;
    bool has_children = false;
    bool expanded = false;
    bool off = false;      // state of the first toggle; also dims the row
    bool missing = false;  // "not found" at the right, label in the warning colour
    int32_t count = 0;     // children, shown when not 0
    int32_t shown = 0;     // children passing a filter: "shown of count" when 0 < shown < count
    int32_t reserved[2] = {0, 0};
    int32_t icon_index = -1;  // into the tree's item icons; -1 for none
    bool has_second = false;
    bool second_on = false;
    bool second_accent = false;
    bool has_first = true;
    bool muted = false;  // an inherited off state
    bool first_default = true;
    bool second_default = false;
    bool has_action = false;
    std::u16string first_tooltip, action_tooltip, second_tooltip, icon_tooltip;
};

enum class TreePart : uint8_t { None = 0, Body = 1, FirstToggle = 2, Disclosure = 3, SecondToggle = 4, Action = 5 };

struct TreeHit {
    int32_t row = -1;
    TreePart part = TreePart::None;
};

class Tree : public Widget {
public:
    std::vector<TreeRow> rows;
    PixelView first_on_icon, first_off_icon, expanded_icon, collapsed_icon;
    std::vector<PixelView> item_icons;
    PixelView second_on_icon, second_off_icon, action_icon;
    int32_t scroll_offset = 0;
    int32_t primary_id = -1;
    std::vector<int32_t> further_ids;
    int32_t hovered_row = -1;
    TreePart hovered_part = TreePart::None;

    int32_t content_height(const Theme& theme) const;
    bool set_scroll(const Theme& theme, int32_t y);
    bool scroll_to_row(const Theme& theme, int32_t index);
    int32_t row_of_id(int32_t id) const;
    int32_t id_of_row(int32_t index) const;
    bool is_selected(int32_t id) const;
    bool is_row_selected(int32_t index) const { return is_selected(id_of_row(index)); }
    // Ctrl-click: adds the row's id to the selection or takes it out.
    void toggle_selection(int32_t index);
    TreeHit hit(const Theme& theme, int32_t x, int32_t y) const;
    bool hover_at(const Theme& theme, int32_t x, int32_t y);
    bool clear_hover();
    // Button rectangles of a row whose top is `top`, in a tree of `bounds`.
    Rect first_toggle_rect(const Theme& theme, const Rect& bounds, int32_t top) const;
    Rect second_toggle_rect(const Theme& theme, const Rect& bounds, int32_t top) const;
    Rect action_rect(const Theme& theme, const Rect& bounds, int32_t top, bool has_second) const;
    // The first and last row that show (0, -1 when none).
    std::pair<int32_t, int32_t> visible_rows(const Theme& theme) const;

    // The scroll bar's share of the tree's right edge, with its insets.
    static int32_t gutter(const Theme& theme) { return theme.scrollbar_width + 2 * theme.scrollbar_inset; }

    using Widget::hit;
    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return true; }
    bool clips_children() const override { return true; }
    bool scroll(int32_t lines) override;
    const std::u16string* tooltip() const override;
    const std::u16string* tooltip_at(int32_t x, int32_t y, Rect& anchor) const override;
    bool on_hover(int32_t x, int32_t y) override;
    bool on_leave() override { return clear_hover(); }

private:
    int32_t row_top(const Theme& theme, int32_t index) const;
    int32_t item_icon_x(const Theme& theme, const TreeRow& row) const;
    const PixelView* item_icon(const TreeRow& row) const;
    void paint_row(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output, int32_t index,
                   bool live) const;
};

}  // namespace tarnwick::ui
