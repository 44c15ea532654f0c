/*
 * Lays out, scrolls, hit-tests and paints a flat list of rows whose depth values make it look like
 * a tree. layout stores the rectangle and a pointer to the theme, which on_hover, scroll and
 * tooltip_at need, so it has to run before them and the theme has to outlive that use. hit turns a
 * point into a row and a part, hover_at remembers them, and tooltip and paint_row read them back.
 * Painting and hit testing share row_top and the button rectangle methods, so a change to the
 * geometry reaches both. Selection is kept by row id, scrolling by pixel offset.
 */
#include "tarnwick/ui/tree.h"

#include <algorithm>
#include <string>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

// Coordinates are worked out in 64 bits and clamped here, so huge row counts or offsets stop at
// the int32 limits instead of wrapping.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

constexpr int32_t kButton = 22;

// The tag and the counter are estimated at 6 pixels a character, so a tree
// of thousands of rows paints in time proportional to its visible rows.
constexpr int64_t kCharEstimate = 6;

const std::u16string kNotFound = u"not found";

std::u16string decimal(int64_t v) {
    const std::string s = std::to_string(v);
    // to_string yields only ASCII digits and a minus sign, so widening each char gives valid
    // UTF-16.
    return std::u16string(s.begin(), s.end());
}

void draw_centred(Canvas& canvas, const PixelView& icon, const Rect& r, Color colour) {
    if (!has_icon(icon)) return;
    canvas.draw_mask(clamp32(int64_t(r.x0) + (int64_t(r.width()) - icon.width) / 2),
                     clamp32(int64_t(r.y0) + (int64_t(r.height()) - icon.height) / 2), icon, colour);
}

// The right edge is excluded. Height is not checked, so within a row a button responds over the
// full row height, not just its 22 pixels.
bool within_x(const Rect& r, int32_t x) { return x >= r.x0 && x < r.x1; }

}  // namespace

int32_t Tree::content_height(const Theme& theme_) const {
    return clamp32(int64_t(rows.size()) * theme_.list_row_height);
}

int32_t Tree::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : content_height(theme_);
}

void Tree::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    // Clamps again because the rows or the height may have changed since the last scroll. The
    // inner max keeps the upper bound from going below zero when the content is shorter than the
    // view.
    scroll_offset = std::clamp(scroll_offset, 0, std::max(0, clamp32(int64_t(content_height(theme_)) - rect.height())));
}

// Returns true only when the clamped offset differs from the current one. With 50 rows of 20
// pixels in a 300 pixel view, the offset runs from 0 to 700.
bool Tree::set_scroll(const Theme& theme_, int32_t y) {
    y = std::clamp(y, 0, std::max(0, clamp32(int64_t(content_height(theme_)) - rect.height())));
    if (y == scroll_offset) return false;
    scroll_offset = y;
    return true;
}

bool Tree::scroll_to_row(const Theme& theme_, int32_t index) {
    if (index < 0 || size_t(index) >= rows.size()) return false;
    const int64_t rh = theme_.list_row_height;
    const int64_t t = int64_t(index) * rh;
    // Moves no further than needed: a row above the view goes to its top edge, one below to its
    // bottom edge. With 20 pixel rows, a 100 pixel view and offset 0, row 7 ends at 160, so the
    // offset becomes 60.
    if (t < scroll_offset) return set_scroll(theme_, clamp32(t));
    const int64_t visible_height = rect.height();
    if (t + rh > scroll_offset + visible_height) return set_scroll(theme_, clamp32(t + rh - visible_height));
    return false;
}

int32_t Tree::row_of_id(int32_t id_) const {
    // An id of -1 stands for no row, so it must not match a row that carries it. If ids repeat,
    // the first row wins.
    if (id_ == -1) return -1;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].id == id_) return int32_t(i);
    return -1;
}

int32_t Tree::id_of_row(int32_t index) const {
    return index < 0 || size_t(index) >= rows.size() ? -1 : rows[size_t(index)].id;
}

bool Tree::is_selected(int32_t id_) const {
    if (id_ == -1) return false;
    return id_ == primary_id || std::find(further_ids.begin(), further_ids.end(), id_) != further_ids.end();
}

// Keeps further_ids empty whenever primary_id is -1, provided that held before the call. Removing
// the primary promotes the oldest further id: with primary 4 and further 7, 9, toggling 4 leaves
// primary 7 and further 9.
void Tree::toggle_selection(int32_t index) {
    const int32_t id_ = id_of_row(index);
    if (id_ == -1) return;
    if (id_ == primary_id) {
        if (further_ids.empty()) {
            primary_id = -1;
        } else {
            primary_id = further_ids.front();
            further_ids.erase(further_ids.begin());
        }
        return;
    }
    const auto it = std::find(further_ids.begin(), further_ids.end(), id_);
    if (it != further_ids.end())
        further_ids.erase(it);
    else if (primary_id == -1)
        primary_id = id_;
    else
        further_ids.push_back(id_);
}

Rect Tree::first_toggle_rect(const Theme& theme_, const Rect& bounds, int32_t top) const {
    // The button ends 2 pixels left of the gutter and is 22 wide: with x1 = 300 and a gutter of 10
    // it spans 266 to 288. Its place is fixed even in rows without this toggle, which keeps the
    // second toggles in one column.
    const int64_t g = gutter(theme_);
    const int64_t y = int64_t(top) + (int64_t(theme_.list_row_height) - kButton) / 2;
    return Rect{clamp32(bounds.x1 - g - 24), clamp32(y), clamp32(bounds.x1 - g - 2), clamp32(y + kButton)};
}

Rect Tree::second_toggle_rect(const Theme& theme_, const Rect& bounds, int32_t top) const {
    const Rect a = first_toggle_rect(theme_, bounds, top);
    const int64_t x1 = int64_t(a.x0) - theme_.control_gap;
    return Rect{clamp32(x1 - kButton), a.y0, clamp32(x1), a.y1};
}

Rect Tree::action_rect(const Theme& theme_, const Rect& bounds, int32_t top, bool has_second) const {
    // Unlike the second toggle, the action moves right into the free slot when the row has no
    // second toggle. Callers must pass the row's own has_second, or painting and hit testing
    // disagree.
    const Rect beside = has_second ? second_toggle_rect(theme_, bounds, top) : first_toggle_rect(theme_, bounds, top);
    const int64_t x1 = int64_t(beside.x0) - theme_.control_gap;
    return Rect{clamp32(x1 - kButton), beside.y0, clamp32(x1), beside.y1};
}

int32_t Tree::row_top(const Theme& theme_, int32_t index) const {
    // This is the inverse of the index sum in hit. With 20 pixel rows, offset 30 and rect.y0 =
    // 100, row 3 starts at 130, and a pointer at y = 130 gives (130 - 100 + 30) / 20 = 3.
    return clamp32(int64_t(index) * theme_.list_row_height - scroll_offset + rect.y0);
}

std::pair<int32_t, int32_t> Tree::visible_rows(const Theme& theme_) const {
    const int32_t rh = theme_.list_row_height;
    // The pair is inclusive, so 0 and -1 describe an empty range and the paint loop doesn't run.
    // The check also prevents a division by zero.
    if (rows.empty() || rh <= 0) return {0, -1};
    const int32_t first = std::max(0, scroll_offset / rh);
    // Partly visible rows count. With 20 pixel rows, offset 30 and a height of 100 the range is 1
    // to 6. When the view ends exactly on a row boundary, one row too many is included and the
    // clip in paint cuts it off.
    const int64_t last = std::min<int64_t>((int64_t(rect.height()) + scroll_offset) / rh, int64_t(rows.size()) - 1);
    return {first, int32_t(last)};
}

TreeHit Tree::hit(const Theme& theme_, int32_t x, int32_t y) const {
    const int32_t rh = theme_.list_row_height;
    if (!enabled || rows.empty() || !rect.contains(x, y) || rh <= 0) return {};
    const int64_t index = (int64_t(y) - rect.y0 + scroll_offset) / rh;
    if (index < 0 || index >= int64_t(rows.size())) return {};
    const TreeRow& row = rows[size_t(index)];
    const int32_t top = row_top(theme_, int32_t(index));
    const Rect a = first_toggle_rect(theme_, rect, top);
    // a.x1 + 2 is where the gutter starts, so points over the scrollbar strip hit no row.
    if (int64_t(x) >= int64_t(a.x1) + 2) return {};
    TreeHit h{int32_t(index), TreePart::Body};
    // The tests run from right to left and the first match wins. This one needs no right limit
    // because the gutter is already ruled out.
    if (row.has_first && x >= a.x0)
        h.part = TreePart::FirstToggle;
    else if (row.has_second && within_x(second_toggle_rect(theme_, rect, top), x))
        h.part = TreePart::SecondToggle;
    else if (row.has_action && within_x(action_rect(theme_, rect, top, row.has_second), x))
        h.part = TreePart::Action;
    else if (row.has_children && int64_t(x) < int64_t(rect.x0) + int64_t(theme_.tree_indent) * row.depth + 16)
        h.part = TreePart::Disclosure;
    return h;
}

bool Tree::hover_at(const Theme& theme_, int32_t x, int32_t y) {
    const TreeHit h = hit(theme_, x, y);
    // The result says whether the row or the part changed, so moves within one part report false.
    const bool changed = h.row != hovered_row || h.part != hovered_part;
    hovered_row = h.row;
    hovered_part = h.part;
    return changed;
}

bool Tree::clear_hover() {
    const bool changed = hovered_row != -1 || hovered_part != TreePart::None;
    hovered_row = -1;
    hovered_part = TreePart::None;
    return changed;
}

bool Tree::on_hover(int32_t x, int32_t y) { return layout_theme ? hover_at(*layout_theme, x, y) : false; }

bool Tree::scroll(int32_t lines) {
    if (!layout_theme || !enabled) return false;
    // Positive lines move towards the top, one row height each; set_scroll stops at both ends.
    return set_scroll(*layout_theme, clamp32(int64_t(scroll_offset) - int64_t(lines) * layout_theme->list_row_height));
}

const std::u16string* Tree::tooltip() const {
    // The hover may date from before rows was shortened, so the index is checked again. The
    // returned pointer refers into rows and is good only until they change.
    if (hovered_row < 0 || size_t(hovered_row) >= rows.size()) return nullptr;
    const TreeRow& row = rows[size_t(hovered_row)];
    const std::u16string* t = nullptr;
    if (hovered_part == TreePart::FirstToggle) t = &row.first_tooltip;
    if (hovered_part == TreePart::SecondToggle) t = &row.second_tooltip;
    if (hovered_part == TreePart::Action) t = &row.action_tooltip;
    return t && !t->empty() ? t : nullptr;
}

int32_t Tree::item_icon_x(const Theme& theme_, const TreeRow& row) const {
    // A parent's icon starts 19 pixels after the indent, clear of the triangle's 14 pixel box. A
    // leaf has no triangle, so its icon moves back by 14 and starts at 5.
    return clamp32(int64_t(rect.x0) + int64_t(theme_.tree_indent) * row.depth + 19 - (row.has_children ? 0 : 14));
}

const PixelView* Tree::item_icon(const TreeRow& row) const {
    if (row.icon_index < 0 || size_t(row.icon_index) >= item_icons.size()) return nullptr;
    const PixelView& v = item_icons[size_t(row.icon_index)];
    return has_icon(v) ? &v : nullptr;
}

// Looks up the point afresh and leaves the stored hover alone. anchor can be overwritten even when
// the matching text is empty and the result is null, so it means something only with a non-null
// result.
const std::u16string* Tree::tooltip_at(int32_t x, int32_t y, Rect& anchor) const {
    if (!layout_theme) return nullptr;
    const TreeHit h = hit(*layout_theme, x, y);
    if (h.row < 0) return nullptr;
    const TreeRow& row = rows[size_t(h.row)];
    const int32_t top = row_top(*layout_theme, h.row);
    const std::u16string* t = nullptr;
    switch (h.part) {
    case TreePart::FirstToggle:
        t = &row.first_tooltip;
        anchor = first_toggle_rect(*layout_theme, rect, top);
        break;
    case TreePart::SecondToggle:
        t = &row.second_tooltip;
        anchor = second_toggle_rect(*layout_theme, rect, top);
        break;
    case TreePart::Action:
        t = &row.action_tooltip;
        anchor = action_rect(*layout_theme, rect, top, row.has_second);
        break;
    case TreePart::Body:
        if (const PixelView* icon = item_icon(row)) {
            const int32_t ix = item_icon_x(*layout_theme, row);
            if (x >= ix && int64_t(x) < int64_t(ix) + icon->width) {
                t = &row.icon_tooltip;
                anchor = Rect{ix, top, clamp32(int64_t(ix) + icon->width), clamp32(int64_t(top) + layout_theme->list_row_height)};
            }
        }
        break;
    default: break;
    }
    return t && !t->empty() ? t : nullptr;
}

void Tree::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    if (rows.empty()) return;
    const bool live = is_live(*this, state);
    {
        ClipScope clip(canvas, rect);
        const auto [first, last] = visible_rows(theme_);
        for (int32_t i = first; i <= last; ++i) paint_row(canvas, theme_, state, output, i, live);
    }
    // The scrollbar is painted after the clip scope ends, and only when the content is taller than
    // the view, which also keeps overflow from being a zero divisor.
    const int64_t content = content_height(theme_), visible_height = rect.height();
    const int64_t overflow = content - visible_height;
    if (overflow <= 0 || visible_height <= 0) return;
    const float radius = float(theme_.scrollbar_width);
    const int64_t tx1 = int64_t(rect.x1) - theme_.scrollbar_inset;
    const Rect track{clamp32(tx1 - theme_.scrollbar_width), rect.y0, clamp32(tx1), rect.y1};
    canvas.fill_rect(track, radius, faded(theme_.well, live));
    // The thumb takes the same share of the track as the view takes of the content. For content
    // 1000 and view 250 it is 62 long, unless the theme minimum is larger; at offset 375 of 750
    // its top is 375 * 188 / 750 = 94 below the track's start.
    int64_t length = visible_height * visible_height / content;
    length = std::max(length, std::min<int64_t>(visible_height, theme_.scroll_thumb_min));
    length = std::min(length, visible_height);
    const int64_t top = rect.y0 + int64_t(scroll_offset) * (visible_height - length) / overflow;
    canvas.fill_rect(Rect{track.x0, clamp32(top), track.x1, clamp32(top + length)}, radius,
                     faded(theme_.scroll_thumb, live));
}

void Tree::paint_row(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output,
                     int32_t index, bool live) const {
    const TreeRow& row = rows[size_t(index)];
    const int32_t rh = theme_.list_row_height;
    const int32_t y = row_top(theme_, index);
    const int64_t yb = int64_t(y) + rh;
    const int64_t left = rect.x0;
    const Rect r{rect.x0, y, clamp32(int64_t(rect.x1) - gutter(theme_)), clamp32(yb)};
    const bool selected = is_row_selected(index);
    const bool hot_row = live && index == hovered_row;
    // An id of 0 never counts as pressed, so a tree without an id can't match a pressed state of
    // 0.
    const bool pressed = id != 0 && id == state.pressed;
    const bool on_button = hovered_part == TreePart::FirstToggle || hovered_part == TreePart::SecondToggle ||
                           hovered_part == TreePart::Action;
    const float radius = float(theme_.radius);
    const float radii[4] = {radius, radius, radius, radius};
    BackgroundStyle plain;
    std::copy(radii, radii + 4, plain.radii);

    ControlState s = ControlState::Disabled;
    // With the pointer on a button the row itself stays Normal, so only the button lights up.
    if (live) s = !hot_row || on_button ? ControlState::Normal : pressed ? ControlState::Pressed : ControlState::Hovered;
    paint_control_background(canvas, theme_, r, s, plain);

    if (selected) {
        Color soft = theme_.selection;
        soft.a = 0.13f;
        canvas.fill_rect(r, radius, soft);
        canvas.fill_rect(Rect{r.x0, clamp32(int64_t(y) + 3), clamp32(left + 2), clamp32(yb - 3)}, 1.0f, theme_.selection);
    }
    Color guide = theme_.selection;
    guide.a = 0.3f;
    // Draws one vertical line per ancestor level, 5 pixels into each indent step; a row of depth 0
    // gets none.
    for (int64_t d = 0; d < row.depth; ++d) {
        const int64_t x = left + d * theme_.tree_indent + 5;
        canvas.fill_rect(Rect{clamp32(x), y, clamp32(x + 1), clamp32(yb)}, 0, guide);
    }

    const int64_t b = left + int64_t(row.depth) * theme_.tree_indent;
    const ControlState button_state = pressed ? ControlState::Pressed : ControlState::Hovered;
    auto part_hot = [&](TreePart part) { return hot_row && hovered_part == part; };
    if (row.has_children) {
        const PixelView& tri = row.expanded ? expanded_icon : collapsed_icon;
        if (has_icon(tri)) {
            const Color c = !live ? theme_.icon_disabled : part_hot(TreePart::Disclosure) ? theme_.icon_hover : theme_.icon;
            canvas.draw_mask(clamp32(b + 2 + (14 - int64_t(tri.width)) / 2),
                             clamp32(int64_t(y) + (int64_t(rh) - tri.height) / 2), tri, c);
        }
    }

    const int32_t dot_r = theme_.mark_radius;
    auto change_dot = [&](const Rect& box) {
        canvas.fill_circle(box.x1 - dot_r - 1, box.y1 - dot_r - 1, float(dot_r), faded(theme_.soft_mark, live));
    };

    const Rect a = first_toggle_rect(theme_, rect, y);
    if (live && part_hot(TreePart::FirstToggle)) paint_control_background(canvas, theme_, a, button_state, plain);
    if (row.has_first) {
        const Color c = !live || row.off || row.muted            ? theme_.icon_disabled
                        : part_hot(TreePart::FirstToggle) ? theme_.icon_hover
                                                          : theme_.icon;
        draw_centred(canvas, row.off ? first_off_icon : first_on_icon, a, c);
    }
    // The dot marks a toggle whose on state differs from its default: off with a default of on
    // shows it. Rows with neither an icon index nor a second toggle go without.
    if ((row.icon_index != -1 || row.has_second) && row.has_first && !row.off != row.first_default) change_dot(a);

    // From here c is the right limit of the free space and moves left as each item takes its
    // place, so the order of the blocks below is the order from right to left.
    int64_t c = a.x0;
    if (row.has_second) {
        const Rect sb = second_toggle_rect(theme_, rect, y);
        if (live && part_hot(TreePart::SecondToggle)) paint_control_background(canvas, theme_, sb, button_state, plain);
        const Color col = !live || row.muted                 ? theme_.icon_disabled
                          : row.second_accent                ? theme_.accent
                          : part_hot(TreePart::SecondToggle) ? theme_.icon_hover
                                                             : theme_.icon;
        draw_centred(canvas, row.second_on ? second_on_icon : second_off_icon, sb, col);
        if (row.second_on != row.second_default) change_dot(sb);
        c = sb.x0;
    }
    c -= 6;
    if (row.has_action) {
        const Rect ab = action_rect(theme_, rect, y, row.has_second);
        if (live && part_hot(TreePart::Action)) paint_control_background(canvas, theme_, ab, button_state, plain);
        // The icon appears only on hovered or selected rows, but c moves for each row with an
        // action, so the text doesn't shift when the pointer arrives.
        if (hot_row || selected) {
            const Color col = !live ? theme_.icon_disabled : part_hot(TreePart::Action) ? theme_.icon_hover : theme_.icon;
            draw_centred(canvas, action_icon, ab, col);
        }
        c = int64_t(ab.x0) - 6;
    }

    int64_t q = item_icon_x(theme_, row);
    const PixelView* icon = item_icon(row);
    // m is where the label will start. Tag, counter and missing note are left out if they would
    // reach it, so a narrow row gives them up before its label.
    const int64_t m = icon ? q + icon->width + 6 : b + 2;

    if (!row.tag.empty()) {
        // A tag of 8 characters takes 6 * 8 + 10 = 58 pixels; from 18 characters on the width
        // stays at 118.
        const int64_t w = std::min<int64_t>(kCharEstimate * int64_t(row.tag.size()) + 10, 118);
        if (c - w > m) {
            const Rect pill{clamp32(c - w), clamp32(int64_t(y) + 3), clamp32(c), clamp32(yb - 3)};
            canvas.fill_rect(pill, 4.0f, rgb(0xFFFFFF, 0.04f));
            canvas.stroke_rect(pill, 4.0f, 1.0f, rgb(0xFFFFFF, 0.10f));
            add_text_run(output, canvas, Rect{clamp32(int64_t(pill.x0) + 5), pill.y0, clamp32(int64_t(pill.x1) - 5), pill.y1},
                         row.tag, 0, 1, theme_.text_disabled, 0);
            c = int64_t(pill.x0) - 6;
        }
    }
    if (row.has_children && row.count != 0) {
        // A partial count reads like "3 of 12". If shown is 0 or not below count, only the total
        // appears.
        std::u16string text = row.shown > 0 && row.shown < row.count
                                  ? decimal(row.shown) + u" of " + decimal(row.count)
                                  : decimal(row.count);
        const int64_t x0 = c - kCharEstimate * int64_t(text.size()) - 6;
        if (x0 > m) {
            add_text_run(output, canvas, Rect{clamp32(x0), y, clamp32(c), clamp32(yb)}, text, 0, 2, theme_.text_disabled, 0);
            c = x0 - 6;
        }
    }
    if (row.missing && c - 60 > m) {
        add_text_run(output, canvas, Rect{clamp32(c - 60), y, clamp32(c), clamp32(yb)}, kNotFound, 0, 2, theme_.error, 0);
        c -= 66;
    }
    // The icon needs room up to c. Without it, q stays put and the label starts where the icon
    // would have been.
    if (icon && q + icon->width <= c) {
        const Color col = live && !row.off && !row.muted ? theme_.icon : theme_.icon_disabled;
        canvas.draw_mask(clamp32(q), clamp32(int64_t(y) + (int64_t(rh) - icon->height) / 2), *icon, col);
        q += int64_t(icon->width) + 6;
    }
    const Color label_colour = !live                     ? theme_.text_disabled
                               : row.missing             ? theme_.error
                               : row.off || row.muted    ? theme_.text_disabled
                                                         : theme_.text;
    // The max keeps the label's width from going negative when the buttons reach past q.
    add_text_run(output, canvas, Rect{clamp32(q), y, clamp32(std::max(q, c)), clamp32(yb)}, row.label, 1, 0,
                 label_colour, 0);
}

}  // namespace tarnwick::ui
