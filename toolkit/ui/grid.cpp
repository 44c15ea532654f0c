/*
 * Lays the visible children out in equal columns that scroll vertically, and tracks the selected
 * child by its id. layout comes first: it stores the theme, rectangle, column count and content
 * height that scrolling, key movement and painting read afterwards. Wheel, thumb drag and
 * selection all end in set_scroll, which clamps the offset and lays the children out again.
 * Positions passed between index_of, id_at and move_selection count visible children, so showing
 * or hiding one shifts those after it.
 */
#include "tarnwick/ui/grid.h"

#include <algorithm>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

// Positions and sizes are worked out in 64 bits and saturate here instead of overflowing.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t Grid::item_count() const {
    int32_t n = 0;
    for (const auto& child : children) n += child->visible ? 1 : 0;
    return n;
}

int32_t Grid::columns_for(int32_t width) const {
    const int64_t inner = int64_t(width) - pad_left - pad_right;
    if (inner <= 0) return 1;
    const int64_t denominator = int64_t(gap) + std::max(min_cell_width, 1);
    // n cells need n * min + (n - 1) * gap pixels, so adding one gap to both sides gives a plain
    // division. With width 320, side padding 10 + 10, gap 8 and minimum 92, (300 + 8) / (8 + 92)
    // gives 3 columns.
    int64_t n = denominator > 0 ? (inner + gap) / denominator : 1;
    n = std::max<int64_t>(n, 1);
    if (max_columns > 0 && max_columns < n) n = max_columns;
    const int32_t items = item_count();
    // Fewer items than columns share the full width as wider cells. An empty grid skips this,
    // which keeps n at 1 or more for the divisions by it elsewhere.
    if (fit_to_items && items > 0 && items < n) n = items;
    return clamp32(n);
}

int32_t Grid::cell_width(int32_t width) const {
    const int64_t n = columns_for(width);
    // Rounds down: the 320 pixel example gives (320 - 16 - 20) / 3 = 94, while layout may make a
    // column one pixel wider.
    return clamp32(std::max<int64_t>((int64_t(width) - (n - 1) * gap - pad_right - pad_left) / n, 1));
}

int32_t Grid::cell_height(int32_t width) const {
    if (fixed_cell_height > 0) return fixed_cell_height;
    const int32_t w = cell_width(width);
    if (aspect_w > 0 && aspect_h > 0) return clamp32(std::max<int64_t>(int64_t(w) * aspect_h / aspect_w, 1));
    return w;
}

int32_t Grid::row_count(int32_t width) const {
    const int64_t items = item_count(), n = columns_for(width);
    return clamp32((items + n - 1) / n);
}

int32_t Grid::content_height_for(int32_t width) const {
    const int64_t rows = row_count(width);
    // With no rows the formula below would subtract a gap that was never added.
    if (rows == 0) return clamp32(int64_t(pad_top) + pad_bottom);
    return clamp32(rows * cell_height(width) + (rows - 1) * gap + pad_top + pad_bottom);
}

int32_t Grid::height(const Theme&, int32_t width) const {
    // A fixed height changes only what is reported here. layout still records the full content
    // height, and the excess becomes scroll range.
    return fixed_height > 0 ? fixed_height : content_height_for(width);
}

int32_t Grid::max_scroll() const { return std::max(clamp32(int64_t(content_height) - rect.height()), 0); }

void Grid::layout(const Theme& theme_, const Rect& rect_) {
    // Only the address is kept, and set_scroll, thumb_length and hit read through it later, so the
    // theme must outlive those calls.
    layout_theme = &theme_;
    rect = rect_;
    const int32_t w = rect_.width();
    columns = columns_for(w);
    content_height = content_height_for(w);
    // Needs the new rect and content_height, since max_scroll reads both. A grid that grew taller
    // or lost rows has its offset pulled back here.
    scroll_offset = std::clamp(scroll_offset, 0, max_scroll());
    const int64_t ch = cell_height(w);
    const int64_t span = int64_t(gap) + w - pad_left - pad_right;
    int64_t k = 0;
    for (auto& child : children) {
        if (!child->visible) continue;
        const int64_t col = k % columns, row = k / columns;
        // Edges come from multiples of the whole span, so leftover pixels are spread out and the
        // last column ends exactly at the right padding. In the 320 pixel example the span is 308
        // and the columns are 94, 95 and 95 wide.
        const int64_t x0 = int64_t(rect_.x0) + pad_left + col * span / columns;
        const int64_t x1 = int64_t(rect_.x0) + pad_left + (col + 1) * span / columns - gap;
        const int64_t y0 = int64_t(rect_.y0) + pad_top + row * (ch + gap) - scroll_offset;
        child->layout(theme_, Rect{clamp32(x0), clamp32(y0), clamp32(x1), clamp32(y0 + ch)});
        ++k;
    }
}

int32_t Grid::index_of(int32_t item_id) const {
    if (item_id == 0) return -1;
    int32_t k = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        if (child->id == item_id) return k;
        ++k;
    }
    return -1;
}

int32_t Grid::id_at(int32_t index) const {
    if (index < 0) return 0;
    int32_t k = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        if (k == index) return child->id;
        ++k;
    }
    return 0;
}

bool Grid::select(int32_t item_id) {
    // The request is kept even when no visible child has this id. selected_id then becomes 0, and
    // mark_value can still record what was asked for.
    requested_id = item_id;
    const int32_t i = index_of(item_id);
    const int32_t now = i >= 0 ? item_id : 0;
    if (now == selected_id) return false;
    selected_id = now;
    scroll_into_view(i);
    return true;
}

bool Grid::move_selection(int32_t direction) {
    const int32_t items = item_count();
    if (!enabled || items == 0) return false;
    const int32_t cur = index_of(selected_id);
    if (cur < 0) {
        const bool to_last = direction == Previous || direction == Up || direction == Last;
        return select(id_at(to_last ? items - 1 : 0));
    }
    const int32_t step = std::max(columns, 1);
    int64_t t;
    switch (direction) {
    case Previous: t = int64_t(cur) - 1; break;
    case Next: t = int64_t(cur) + 1; break;
    case Up: t = int64_t(cur) - step; break;
    case Down:
        t = int64_t(cur) + step;
        // Down from above a short last row lands on the last item: with 7 items in 3 columns,
        // index 5 aims at 8 and goes to 6. From the last item itself the target stays out of range
        // and nothing moves.
        if (t >= items && cur != items - 1) t = items - 1;
        break;
    case First: t = 0; break;
    case Last: t = items - 1; break;
    default: return false;
    }
    if (t < 0 || t >= items || t == cur) return false;
    return select(id_at(int32_t(t)));
}

bool Grid::scroll_into_view(int32_t index) {
    if (index < 0 || rect.empty()) return false;
    const int64_t ch = cell_height(rect.width());
    // Row tops are measured without pad_top, as scroll offsets are, so row 0 is at 0. The view
    // height below leaves out both paddings to match.
    const int64_t top = int64_t(index / std::max(columns, 1)) * (ch + gap);
    if (top < scroll_offset) return set_scroll(clamp32(top));
    const int64_t view = int64_t(rect.height()) - pad_top - pad_bottom;
    if (int64_t(scroll_offset) + view >= top + ch) return false;
    // Scrolls just far enough to show the row's bottom: top 240, cell height 50 and view 200 give
    // offset 90.
    return set_scroll(clamp32(top + ch - view));
}

bool Grid::set_scroll(int32_t offset) {
    offset = std::clamp(offset, 0, max_scroll());
    if (offset == scroll_offset) return false;
    scroll_offset = offset;
    // Children hold rectangles with the offset already subtracted, so a new offset has no effect
    // on them until they are laid out again.
    if (laid_out()) layout(*layout_theme, rect);
    return true;
}

bool Grid::scroll_by(int32_t delta) {
    if (!enabled) return false;
    return set_scroll(clamp32(int64_t(scroll_offset) + delta));
}

int32_t Grid::thumb_length() const {
    const int64_t h = rect.height();
    if (content_height <= 0) return 0;
    // The thumb's share of the track equals the visible share of the content, but never falls
    // below the minimum unless the track itself is shorter. A height of 200 over content of 800
    // gives 50.
    const int64_t t = std::max<int64_t>(h * h / content_height, std::min<int64_t>(h, layout_theme ? layout_theme->scroll_thumb_min : 18));
    return clamp32(std::min(h, t));
}

int32_t Grid::thumb_top() const {
    const int32_t ms = max_scroll();
    if (ms <= 0) return rect.y0;
    // The thumb travels the track minus its own length: with height 200, thumb 50 and offset 300
    // of 600, it sits 75 below the top.
    return clamp32(int64_t(rect.y0) + (int64_t(rect.height()) - thumb_length()) * scroll_offset / ms);
}

bool Grid::hit(int32_t x, int32_t y) const {
    if (!laid_out() || max_scroll() <= 0) return false;
    const Rect zone{rect.x1 - layout_theme->scrollbar_hit_width, rect.y0, rect.x1, rect.y1};
    return zone.contains(x, y);
}

void Grid::on_press(int32_t, int32_t y) {
    press_y = y;
    scroll_at_press = scroll_offset;
}

void Grid::on_drag(int32_t, int32_t y) {
    const int64_t room = int64_t(rect.height()) - thumb_length();
    if (room <= 0) return;
    // The inverse of thumb_top, measured from the press and not from the previous drag event, so
    // rounding does not build up. With 150 pixels of room and a range of 600, dragging 75 pixels
    // scrolls by 300.
    set_scroll(clamp32(int64_t(max_scroll()) * (int64_t(y) - press_y) / room + scroll_at_press));
}

bool Grid::scroll(int32_t lines) {
    if (!enabled || lines == 0 || max_scroll() < 1) return false;
    const int64_t row = int64_t(cell_height(rect.width())) + gap;
    // Positive lines move towards the start, one row and its gap for each line.
    return set_scroll(clamp32(int64_t(scroll_offset) - int64_t(lines) * row));
}

void Grid::mark_value() {
    mark_id = selected_id != 0 ? selected_id : requested_id;
    marked = true;
}

// The mark is taken from the selection, or the pending request while
// nothing is selected: the comparison takes the same.
bool Grid::unchanged_since_mark() const {
    return !marked || mark_id == (selected_id != 0 ? selected_id : requested_id);
}

bool Grid::revert_to_mark() {
    // A marked child that is now hidden or gone cannot be restored, and the current selection is
    // left alone.
    if (!marked || mark_id == 0 || index_of(mark_id) < 0) return false;
    return select(mark_id);
}

void Grid::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    PaintState inner = state;
    // Children learn the selection and mark from this copy of the state, which replaces the values
    // passed in from outside.
    inner.selected = selected_id;
    inner.marked = marked ? mark_id : 0;
    inner.enabled = uint8_t(state.enabled && enabled);
    {
        ClipScope clip(canvas, rect);
        for (const auto& child : children) {
            // The clip is already narrowed to the grid, so children scrolled out of view are
            // skipped and add no text runs.
            if (!child->visible || intersect(child->rect, canvas.clip).empty()) continue;
            child->paint(canvas, theme_, inner, output);
        }
    }
    // Painted after the children so that the bar lies over them, with the caller's clip restored.
    if (max_scroll() >= 1 && laid_out()) {
        const bool live = inner.enabled != 0;
        const Rect bar{rect.x1 - theme_.scrollbar_width, rect.y0, rect.x1, rect.y1};
        canvas.fill_rect(bar, float(theme_.scrollbar_width), faded(theme_.well, live));
        const int32_t top = thumb_top();
        canvas.fill_rect(Rect{bar.x0, top, bar.x1, clamp32(int64_t(top) + thumb_length())},
                         float(theme_.scrollbar_width), faded(theme_.scroll_thumb, live));
    }
}

}  // namespace tarnwick::ui
