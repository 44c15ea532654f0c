// Grid: its visible children in equal cells, as many columns as the width
// allows, rows top to bottom, scrolled vertically with a thin bar. It keeps
// one selected item by id (painted through the children's PaintState), can
// remember a marked id for previewing and reverting, moves the selection
// with direction keys and brings it into view.
#pragma once

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

class Grid : public Widget {
public:
    int32_t pad_left = 0, pad_top = 0, pad_right = 0, pad_bottom = 0;
    int32_t gap = 8;
    int32_t min_cell_width = 1;  // values <= 0 count as 1
    int32_t max_columns = 0;     // 0 = no bound
    bool fit_to_items = false;   // never more columns than visible items
    int32_t fixed_cell_height = 0;
    int32_t aspect_w = 1, aspect_h = 1;
    int32_t scroll_offset = 0;
    int32_t selected_id = 0;
    int32_t mark_id = 0;
    bool marked = false;
    int32_t press_y = 0, scroll_at_press = 0;
    int32_t columns = 0;         // set by layout
    int32_t content_height = 0;  // set by layout
    int32_t requested_id = 0;    // the last id passed to select, also when absent

    // Directions of move_selection.
    enum Direction : int32_t { Previous = 0, Next = 1, Up = 2, Down = 3, First = 4, Last = 5 };

    int32_t item_count() const;
    int32_t columns_for(int32_t width) const;
    int32_t cell_width(int32_t width) const;
    int32_t cell_height(int32_t width) const;
    int32_t row_count(int32_t width) const;
    // Position among the visible items; -1 for id 0 or when absent.
    int32_t index_of(int32_t id) const;
    // The id of visible item `index`; 0 out of range.
    int32_t id_at(int32_t index) const;
    // Selects the item with `id` (none when absent, remembering the id as
    // requested) and scrolls it into view; true when the selection changed.
    bool select(int32_t id);
    bool move_selection(int32_t direction);
    bool scroll_into_view(int32_t index);
    bool set_scroll(int32_t offset);
    bool scroll_by(int32_t delta);
    int32_t max_scroll() const;
    // Thumb length and top of the scroll bar (valid while max_scroll > 0).
    int32_t thumb_length() const;
    int32_t thumb_top() const;

    int32_t height(const Theme& theme, int32_t width) const override;
    void layout(const Theme& theme, const Rect& rect) override;
    void paint(Canvas& canvas, const Theme& theme, const PaintState& state, PaintOutput& output) const override;
    bool interactive() const override { return false; }
    bool clips_children() const override { return true; }
    bool captures_drag() const override { return max_scroll() > 0; }
    void on_press(int32_t x, int32_t y) override;
    void on_drag(int32_t x, int32_t y) override;
    bool hit(int32_t x, int32_t y) const override;
    bool scroll(int32_t lines) override;
    void mark_value() override;
    bool has_mark() const override { return marked; }
    bool unchanged_since_mark() const override;
    bool revert_to_mark() override;

private:
    int32_t content_height_for(int32_t width) const;
    bool laid_out() const { return layout_theme != nullptr; }
};

}  // namespace tarnwick::ui
