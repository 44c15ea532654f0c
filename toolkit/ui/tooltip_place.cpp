/*
 * Finds the widget whose tooltip applies at a point and works out where the box goes. The anchor
 * from find_tooltip is what place_tooltip takes: it fits the size to the bounds, then tries below
 * the anchor, above it, and last against the bottom edge. Sums are done in 64 bits and clamped on
 * the way out.
 */
#include "tarnwick/ui/tooltip_place.h"

#include <algorithm>

namespace tarnwick::ui {

namespace {

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Limits v to [lo, max(lo, hi)]: the upper limit wins when both apply.
int64_t limit(int64_t v, int64_t lo, int64_t hi) {
    if (v < lo) v = lo;
    const int64_t top = std::max(lo, hi);
    if (v > top) v = top;
    return v;
}

}  // namespace

Widget* find_tooltip(Widget* widget, int32_t x, int32_t y, std::u16string& text, Rect& anchor) {
    if (!widget || !widget->visible || !widget->enabled || !widget->rect.contains(x, y)) return nullptr;
    // Backwards, so a later sibling wins where two overlap; the widget's own text counts only when
    // no child yields one.
    for (auto it = widget->children.rbegin(); it != widget->children.rend(); ++it)
        if (Widget* found = find_tooltip(it->get(), x, y, text, anchor)) return found;
    Rect a;
    const std::u16string* t = widget->tooltip_at(x, y, a);
    if (!t || t->empty()) return nullptr;
    text = *t;
    anchor = a;
    return widget;
}

Rect place_tooltip(const Theme& theme, const Tooltip& tooltip, const Rect& anchor, const Rect& bounds) {
    if (bounds.empty()) return Rect{};
    const int64_t bw = int64_t(bounds.x1) - bounds.x0, bh = int64_t(bounds.y1) - bounds.y0;
    int64_t w = std::min<int64_t>(tooltip.natural_width(theme), bw);
    int64_t h = tooltip.height(theme, clamp32(w));
    // Too tall at its natural width: measured again at full width, then cut to the bounds.
    if (h > bh) {
        w = bw;
        h = std::min<int64_t>(bh, tooltip.height(theme, clamp32(w)));
    }
    int64_t x = (int64_t(anchor.x0) + anchor.x1) / 2 - w / 2;
    x = limit(x, bounds.x0, bounds.x1 - w);
    const int64_t g = theme.tooltip_gap;
    int64_t y = int64_t(anchor.y1) + g;
    // With bounds ending at 100, an anchor from 80 to 90, gap 4 and height 20, 94 + 20 overruns,
    // so the box starts at 80 - 4 - 20 = 56.
    if (y + h > bounds.y1) {
        y = int64_t(anchor.y0) - g - h;
        if (y < bounds.y0) y = bounds.y1 - h;
    }
    y = limit(y, bounds.y0, bounds.y1 - h);
    return Rect{clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)};
}

}  // namespace tarnwick::ui
