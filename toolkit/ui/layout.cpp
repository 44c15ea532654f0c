/*
 * Sizes and places the children of the toolkit's containers and paints the grouped and scrolling
 * ones. Containers work in two passes that have to agree: height() tells how tall the container
 * would be at a given width, then layout() takes the final rectangle and hands each child its
 * part. Column, Row and Split skip hidden children in both passes, so these take neither space nor
 * gap. Card wraps a Column, records content and viewport height in layout(), and derives its
 * scroll range, drag, wheel and scroll bar from them.
 */
#include "tarnwick/ui/layout.h"

#include <algorithm>

namespace tarnwick::ui {

namespace {

// Never negative: an item larger than its space starts at the top of the space instead of above
// it.
int32_t centred(int32_t space, int32_t size) { return std::max((space - size) / 2, 0); }

}  // namespace

// A fixed height wins outright, padding included. Otherwise n visible children bring n - 1 gaps:
// three of height 20 with a gap of 4 and no padding give 68. With nothing visible the padding
// still counts.
int32_t Column::height(const Theme& theme, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    const int32_t w = width - pad_left - pad_right;
    int32_t sum = 0, n = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        sum += child->height(theme, w);
        ++n;
    }
    if (n >= 2) sum += gap * (n - 1);
    return sum + pad_top + pad_bottom;
}

// Children are stacked at their measured heights and the rectangle's bottom edge is not consulted:
// spare height stays below the last child, and a rectangle that is too short is overrun.
void Column::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    const int32_t x0 = rect_.x0 + pad_left, x1 = rect_.x1 - pad_right;
    int32_t y = rect_.y0 + pad_top;
    bool first = true;
    for (auto& child : children) {
        if (!child->visible) continue;
        if (!first) y += gap;
        first = false;
        const int32_t h = child->height(theme_, x1 - x0);
        child->layout(theme_, Rect{x0, y, x1, y + h});
        y += h;
    }
}

// The visibility test comes before Column::height, so a group with nothing to show collapses to 0
// even when it has padding or a fixed height.
int32_t Group::height(const Theme& theme, int32_t width) const {
    const bool any = std::any_of(children.begin(), children.end(), [](const auto& c) { return c->visible; });
    return any ? Column::height(theme, width) : 0;
}

void Group::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const bool any = std::any_of(children.begin(), children.end(), [](const auto& c) { return c->visible; });
    if (!any || rect.empty()) return;
    canvas.fill_rect(rect, float(theme_.group_radius), theme_.group_fill);
    canvas.stroke_rect(rect, float(theme_.group_radius), 1, theme_.group_border);
    paint_children(*this, canvas, theme_, state, output);
}

// Fills `widths` with one entry per visible child, in child order, and returns the number of lines
// (0 when nothing is visible). A child with a fixed width below 1 is flexible. Example: width 300,
// gap 10, one child fixed at 80 and two flexible with natural widths 150 and 40. That leaves 200,
// a share of 100 each; 150 does not fit its share, so natural widths count: 190 needed, 10 spare,
// 5 extra each, giving 80, 155 and 45.
int32_t Row::measure(const Theme& theme, int32_t width, std::vector<int32_t>& widths) const {
    widths.clear();
    int32_t n = 0, f = 0, fixed = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        ++n;
        if (child->fixed_width < 1)
            ++f;
        else
            fixed += child->fixed_width;
    }
    if (n == 0) return 0;
    const int32_t gaps = (n - 1) * gap;
    const int32_t rest = width - gaps - fixed;
    const int32_t avail = std::max(rest, 0);
    const int32_t share = f ? avail / f : 0;
    bool fits = true;
    int32_t need = 0;
    for (const auto& child : children) {
        if (!child->visible || child->fixed_width >= 1) continue;
        const int32_t nat = child->natural_width(theme);
        if (nat > share) fits = false;
        need += nat >= 1 ? nat : share;
    }
    // When every natural width fits the equal share, all flexible children get that share and the
    // natural widths no longer matter.
    if (fits) need = f * share;
    const int32_t extra = f ? std::max(avail - need, 0) / f : 0;
    // With no room at all (rest <= 0) this stays false, so flexible children keep their natural
    // widths instead of being scaled to zero.
    const bool overflow = avail < need && rest > 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        if (child->fixed_width >= 1) {
            widths.push_back(child->fixed_width);
            continue;
        }
        const int32_t nat = child->natural_width(theme);
        const int32_t w = (fits || nat < 1) ? share : nat;
        // Shrinks in proportion to the natural widths: 150 and 90 in a space of 200 become 125 and
        // 75. A wrapping row keeps the full widths and breaks into lines instead. The product is
        // formed in 64 bits so it cannot overflow.
        if (overflow && !wrap)
            widths.push_back(int32_t(int64_t(w) * avail / need));
        else
            widths.push_back(w + extra);
    }
    int32_t lines = 1;
    // Counts lines greedily: a child that would cross the width starts a new line, without a
    // leading gap.
    if (wrap && (overflow || width < fixed + gaps)) {
        int32_t o = 0;
        for (int32_t w : widths) {
            if (o < 1) {
                o += w;
            } else {
                o += gap + w;
                if (o > width) {
                    ++lines;
                    o = w;
                }
            }
        }
    }
    return lines;
}

int32_t Row::height(const Theme& theme, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    std::vector<int32_t> widths;
    const int32_t lines = measure(theme, width - pad_left - pad_right, widths);
    int32_t tallest = 0;
    size_t i = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        // `widths` has no entries for hidden children, so its index advances only on visible ones.
        // Every line is later given the height of the tallest child in the whole row.
        tallest = std::max(tallest, child->height(theme, widths[i++]));
    }
    return pad_top + std::max(lines, 1) * tallest + std::max(lines - 1, 0) * gap + pad_bottom;
}

void Row::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    const int32_t x0 = rect_.x0 + pad_left, right = rect_.x1 - pad_right;
    std::vector<int32_t> widths;
    const int32_t lines = measure(theme_, right - x0, widths);
    if (lines == 0) return;
    // Undoes the sum in height(): two lines of 24 with a gap of 4 and no padding make 52, and (52
    // - 4) / 2 is 24 again. The early return above keeps the divisor from being 0.
    const int32_t line_h = (rect_.y1 - pad_bottom - (lines - 1) * gap - pad_top - rect_.y0) / lines;
    int32_t x = x0, line = 0;
    size_t i = 0;
    for (auto& child : children) {
        if (!child->visible) continue;
        const int32_t w = widths[i];
        if (i > 0) {
            // Breaks only when measure() counted several lines; a single line may run past the
            // right edge.
            if (x + gap + w > right && lines > 1) {
                x = x0;
                ++line;
            } else {
                x += gap;
            }
        }
        ++i;
        const int32_t h = child->fixed_height > 0 ? child->fixed_height : child->height(theme_, w);
        const int32_t y = rect_.y0 + pad_top + line * (line_h + gap) + centred(line_h, h);
        child->layout(theme_, Rect{x, y, x + w, y + h});
        x += w;
    }
}

// Side by side the tallest child decides, stacked the heights add up. The choice and the child
// width are computed as in layout(); if the two differed, children would be measured at a width
// they do not get.
int32_t Split::height(const Theme& theme, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    int32_t n = 0;
    for (const auto& child : children) n += child->visible;
    if (n == 0) return 0;
    const bool down = stacked(width);
    const int32_t cw = down ? width : (width - (n - 1) * gap) / n;
    int32_t result = 0;
    for (const auto& child : children) {
        if (!child->visible) continue;
        const int32_t h = child->height(theme, cw);
        result = down ? result + h : std::max(result, h);
    }
    return down ? result + (n - 1) * gap : result;
}

void Split::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    int32_t n = 0;
    for (const auto& child : children) n += child->visible;
    if (n == 0) return;
    const int32_t width = rect_.x1 - rect_.x0;
    const bool down = stacked(width);
    // The division rounds down: two children in 301 pixels with a gap of 10 get 145 each, and the
    // last pixel stays free at the right.
    const int32_t cw = down ? width : (width - (n - 1) * gap) / n;
    int32_t x = rect_.x0, y = rect_.y0;
    for (auto& child : children) {
        if (!child->visible) continue;
        const int32_t h = child->height(theme_, cw);
        if (down) {
            child->layout(theme_, Rect{rect_.x0, y, rect_.x1, y + h});
            y += h + gap;
        } else {
            child->layout(theme_, Rect{x, rect_.y0, x + cw, rect_.y0 + h});
            x += cw + gap;
        }
    }
}

// The column is owned by `children`; `content` is only a pointer to it and must not outlive that
// entry.
Card::Card() { content = add(std::make_unique<Column>()); }

void Card::insets_for(const Theme& theme_, int32_t out[4]) const {
    // Only the first inset is tested: a negative one selects the theme's whole set, so the four
    // are never mixed. The order is left, top, right, bottom.
    const int32_t* src = insets[0] >= 0 ? insets : theme_.card_inset;
    std::copy(src, src + 4, out);
}

int32_t Card::max_scroll() const { return std::max(content_height - viewport_height, 0); }

int32_t Card::height(const Theme& theme_, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    if (!content) return 0;
    // The gap has to be set before the content is measured, here and in layout(), or the height
    // would be based on an old gap.
    content->gap = gap_for(theme_);
    int32_t in[4];
    insets_for(theme_, in);
    return in[1] + content->height(theme_, width - in[0] - in[2]) + in[3];
}

void Card::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    if (!content) return;
    content->gap = gap_for(theme_);
    int32_t in[4];
    insets_for(theme_, in);
    const Rect inner{rect_.x0 + in[0], rect_.y0 + in[1], rect_.x1 - in[2], rect_.y1 - in[3]};
    content_height = content->height(theme_, inner.x1 - inner.x0);
    viewport_height = inner.y1 - inner.y0;
    // The range depends on the two heights just stored, so the clamp must follow them. It pulls
    // the offset back when the content shrinks or the card grows.
    scroll_offset = std::clamp(scroll_offset, 0, max_scroll());
    // Scrolling moves the content's rectangle itself: content of 500 in a viewport of 300 at
    // offset 50 runs from 50 above the inner top to 450 below it.
    if (max_scroll() > 0)
        content->layout(theme_, Rect{inner.x0, inner.y0 - scroll_offset, inner.x1,
                                     inner.y0 - scroll_offset + content_height});
    else
        content->layout(theme_, inner);
}

bool Card::set_scroll(int32_t offset) {
    offset = std::clamp(offset, 0, max_scroll());
    if (offset == scroll_offset) return false;
    scroll_offset = offset;
    // Child rectangles include the offset, so a new offset takes effect only through another
    // layout.
    if (layout_theme) layout(*layout_theme, rect);
    return true;
}

void Card::on_press(int32_t x, int32_t y) {
    press_y = y;
    scroll_at_press = scroll_offset;
}

void Card::on_drag(int32_t x, int32_t y) {
    // Measured from the press, not from the last event, so clamping at an end loses no movement.
    // Pressing at y 200 with offset 40 and dragging to 170 gives 70.
    set_scroll(int32_t(std::clamp<int64_t>(int64_t(scroll_at_press) + press_y - y, INT32_MIN, INT32_MAX)));
}

// Positive lines scroll towards the top. Returns false when nothing moved, also at the end of the
// range.
bool Card::scroll(int32_t lines) {
    if (lines == 0 || max_scroll() <= 0 || !layout_theme) return false;
    const int64_t to = int64_t(scroll_offset) - int64_t(lines) * layout_theme->wheel_step;
    return set_scroll(int32_t(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX)));
}

void Card::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    canvas.shadow(rect, float(theme_.card_radius), float(theme_.shadow_blur), theme_.shadow);
    canvas.fill_rect(rect, float(theme_.card_radius), theme_.card_fill);
    canvas.stroke_rect(rect, float(theme_.card_radius), 1, theme_.card_border);
    paint_children(*this, canvas, theme_, state, output);
    const int32_t ms = max_scroll();
    if (ms < 1) return;
    const Rect track{rect.x1 - theme_.scrollbar_inset - theme_.scrollbar_width, rect.y0 + theme_.scrollbar_inset,
                     rect.x1 - theme_.scrollbar_inset, rect.y1 - theme_.scrollbar_inset};
    if (track.empty()) return;
    canvas.fill_rect(track, float(theme_.scrollbar_width), theme_.well);
    const int32_t l = track.y1 - track.y0;
    // The thumb takes the viewport's share of the track, at least the theme's minimum but never
    // more than the track. With a track and viewport of 300 and content of 500 it is 180 long; at
    // offset 50 of 200 it starts (300 - 180) * 50 / 200 = 30 down.
    const int64_t by_view = content_height > 0 ? int64_t(l) * viewport_height / content_height : l;
    const int32_t t = int32_t(std::min<int64_t>(l, std::max<int64_t>(by_view, std::min(l, theme_.scroll_thumb_min))));
    const int32_t top = track.y0 + int32_t(int64_t(l - t) * scroll_offset / ms);
    canvas.fill_rect(Rect{track.x0, top, track.x1, top + t}, float(theme_.scrollbar_width), theme_.scroll_thumb);
}

}  // namespace tarnwick::ui
