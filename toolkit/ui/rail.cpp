/*
 * Stacks widgets in a vertical bar, optionally split into two columns, and sets several such bars
 * side by side. A Rail is measured with width and height, placed with layout and then painted;
 * paint reads the rectangles that layout stored, so layout has to run first. height and layout
 * walk the children with the same gaps, dividers and column break, and a change to one needs the
 * same change in the other. Sums are held in 64 bits and clamped when they are turned back into
 * coordinates.
 */
#include "tarnwick/ui/rail.h"

#include <algorithm>

namespace tarnwick::ui {

namespace {

bool listed(const std::vector<size_t>& list, size_t i) { return std::find(list.begin(), list.end(), i) != list.end(); }

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Gap between rails of a group.
constexpr int32_t kRailGap = 6;

}  // namespace

// Hidden children count as well, so showing or hiding one doesn't change the width of the rail.
int32_t Rail::column_width(const Theme& theme_) const {
    int32_t a = theme_.control_size;
    for (const auto& child : children)
        if (child->fixed_width > 0) a = std::max(a, child->fixed_width);
    return a;
}

// A divider needs a visible child somewhere after it, so none is left dangling at the end. Whether
// child i itself is visible is left to the callers.
bool Rail::divider_follows(size_t i) const {
    if (!listed(divider_after, i)) return false;
    for (size_t k = i + 1; k < children.size(); ++k)
        if (children[k]->visible) return true;
    return false;
}

// No divider is kept for the last item before the split, since the next item starts at the top of
// the other column.
bool Rail::divides(size_t i) const { return divider_follows(i) && !(split_active() && i + 1 == split_at); }

int32_t Rail::width(const Theme& theme_) const {
    // A split index past the last child leaves the second column empty, so it gets no width.
    const int64_t columns = split_active() && split_at < children.size() ? 2 : 1;
    return clamp32(columns * (int64_t(theme_.bar_pad_left) + column_width(theme_) + theme_.bar_pad_right));
}

int32_t Rail::height(const Theme& theme_, int32_t) const {
    int64_t h = 0, tallest = 0;
    bool first = true;
    for (size_t i = 0; i < children.size(); ++i) {
        // Tested before visibility, so that a hidden child at the split index still starts the
        // second column. The finished column's height is kept in tallest.
        if (split_active() && i == split_at) {
            tallest = std::max(tallest, h);
            h = 0;
            first = true;
        }
        if (!children[i]->visible) continue;
        if (!first) h += theme_.bar_gap;
        first = false;
        h += theme_.control_size;
        if (divides(i)) h += theme_.bar_divider_space;
    }
    return clamp32(std::max(tallest, h) + theme_.bar_pad_top + theme_.bar_pad_bottom);
}

// Height as if every child outside optional_items were visible, in one column and with every
// listed divider. Hiding an ordinary child therefore doesn't alter it, while hiding an optional
// one does.
int32_t Rail::stable_height(const Theme& theme_) const {
    int64_t h = 0;
    bool first = true;
    for (size_t i = 0; i < children.size(); ++i) {
        if (listed(optional_items, i) && !children[i]->visible) continue;
        if (!first) h += theme_.bar_gap;
        first = false;
        h += theme_.control_size;
        if (listed(divider_after, i)) h += theme_.bar_divider_space;
    }
    return clamp32(h + theme_.bar_pad_top + theme_.bar_pad_bottom);
}

void Rail::layout(const Theme& theme_, const Rect& rect_) {
    // The rail keeps its rectangle only; the theme is read per call.
    rect = rect_;
    const int32_t a = column_width(theme_);
    int64_t x = int64_t(rect_.x0) + theme_.bar_pad_left;
    int64_t y = int64_t(rect_.y0) + theme_.bar_pad_top;
    bool first = true;
    for (size_t i = 0; i < children.size(); ++i) {
        if (split_active() && i == split_at) {
            y = int64_t(rect_.y0) + theme_.bar_pad_top;
            // One full column, both pads included, which is the same amount width() counts for
            // each.
            x += int64_t(theme_.bar_pad_right) + a + theme_.bar_pad_left;
            first = true;
        }
        Widget& child = *children[i];
        if (!child.visible) continue;
        if (!first) y += theme_.bar_gap;
        first = false;
        const int32_t box = child.fixed_width > 0 ? child.fixed_width : theme_.control_size;
        // Centres a child narrower than the column: a column of 40 and a box of 32 give an offset
        // of 4.
        const int32_t off = std::max((a - box) / 2, 0);
        child.layout(theme_, Rect{clamp32(x + off), clamp32(y), clamp32(x + off + box), clamp32(y + theme_.control_size)});
        y += theme_.control_size;
        if (divides(i)) y += theme_.bar_divider_space;
    }
}

void Rail::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    if (!(reveal[0] || reveal[1] || reveal[2]) || children.empty()) return;
    canvas.shadow(rect, float(theme_.card_radius), float(theme_.shadow_blur) * 0.35f, theme_.shadow);
    canvas.fill_rect(rect, float(theme_.card_radius), theme_.bar_fill);
    const int32_t a = column_width(theme_);
    for (size_t i = 0; i < children.size(); ++i) {
        const Widget& child = *children[i];
        if (!child.visible || !divides(i)) continue;
        // The line runs through the middle of the space that layout left below the child.
        const int64_t y = int64_t(child.rect.y1) + theme_.bar_divider_space / 2;
        const int64_t cx = (int64_t(child.rect.x0) + child.rect.x1) / 2;
        // Children are centred in their column, so the column's left edge can be worked back from
        // the child's centre. This gives the right column in a split rail too.
        const int64_t left = cx - a / 2;
        const int64_t x0 = std::max<int64_t>(int64_t(rect.x0) + theme_.bar_pad_left, left) + theme_.divider_inset;
        const int64_t x1 = std::min<int64_t>(left + a, int64_t(rect.x1) - theme_.bar_pad_right) - theme_.divider_inset;
        canvas.fill_rect(Rect{clamp32(x0), clamp32(y), clamp32(x1), clamp32(y + 1)}, 0, theme_.divider);
    }
    paint_children(*this, canvas, theme_, state, output);
}

int32_t RailGroup::width(const Theme& theme_) const {
    int64_t w = 0;
    int32_t n = 0;
    // Counts visible children that are rails, as height and layout do; other widgets get no room.
    // Three rails of 40 take 120 plus two gaps of 6, 132 in all.
    for (const auto& child : children)
        if (child->visible && dynamic_cast<const Rail*>(child.get())) {
            w += child->width(theme_);
            ++n;
        }
    if (n >= 2) w += int64_t(kRailGap) * (n - 1);
    return clamp32(w);
}

int32_t RailGroup::height(const Theme& theme_, int32_t) const {
    int32_t tallest = 0;
    for (const auto& child : children)
        if (child->visible && dynamic_cast<const Rail*>(child.get()))
            tallest = std::max(tallest, child->height(theme_, child->width(theme_)));
    return tallest;
}

void RailGroup::layout(const Theme& theme_, const Rect& rect_) {
    // Stores the theme's address, not a copy, so the theme has to outlive any use of layout_theme.
    layout_theme = &theme_;
    rect = rect_;
    int64_t x = rect_.x0;
    for (auto& child : children) {
        if (!child->visible || !dynamic_cast<Rail*>(child.get())) continue;
        const int32_t w = child->width(theme_);
        const int32_t h = child->height(theme_, w);
        // Rails are aligned at the top and each keeps its own height; the height of rect_ is not
        // used to stretch them.
        child->layout(theme_, Rect{clamp32(x), rect_.y0, clamp32(x + w), clamp32(int64_t(rect_.y0) + h)});
        x += int64_t(w) + kRailGap;
    }
}

}  // namespace tarnwick::ui
