/*
 * Places child widgets in a row, decides which of them fit the available width and paints the bar
 * behind them. fit() works in stages: it drops or adds optional items, tidies the dividers, then
 * compacts items step by step until the bar fits. The outcome lives in the children's visible and
 * compact state, which height(), layout() and paint() go by, so fit() belongs before them when the
 * width changes. trial_width() predicts the result without touching the children and must stay in
 * step with apply(), tidy_dividers() and bar_width(). Dividers and segmented groups are widgets
 * with their own layout and painting.
 */
#include "tarnwick/ui/toolbar.h"

#include <algorithm>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool listed(const std::vector<int32_t>& list, int32_t id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

// Measuring, fitting and layout all take widths from here, so they agree on when a fixed width
// overrides the measured one.
int32_t item_width(const Widget& w, const Theme& theme) { return w.fixed_width > 0 ? w.fixed_width : w.width(theme); }

}  // namespace

// Gaps lie only between visible children: three of 30 with a gap of 4 and padding of 8 on both
// sides take 90 + 8 + 16 = 114. A bar without any is still as wide as its padding.
int32_t bar_width(const Widget& widget, const Theme& theme) {
    int64_t sum = 0;
    int64_t n = 0;
    for (const auto& child : widget.children)
        if (child->visible) {
            sum += item_width(*child, theme);
            ++n;
        }
    if (n >= 2) sum += int64_t(theme.bar_gap) * (n - 1);
    return clamp32(sum + theme.bar_pad_left + theme.bar_pad_right);
}

// Children are measured at the width layout() will give them, as their height may depend on it.
int32_t Toolbar::height(const Theme& theme_, int32_t) const {
    if (fixed_height > 0) return fixed_height;
    int32_t tallest = 0;
    for (const auto& child : children)
        if (child->visible) tallest = std::max(tallest, child->height(theme_, item_width(*child, theme_)));
    return clamp32(int64_t(tallest) + theme_.bar_pad_top + theme_.bar_pad_bottom);
}

void Toolbar::layout(const Theme& theme_, const Rect& rect_) {
    // Only the address is kept, so the theme has to stay alive for as long as this pointer is
    // used.
    layout_theme = &theme_;
    rect = rect_;
    int64_t x = int64_t(rect_.x0) + theme_.bar_pad_left;
    const int64_t top = int64_t(rect_.y0) + theme_.bar_pad_top;
    const int64_t space = int64_t(rect_.y1) - theme_.bar_pad_bottom - top;
    bool first = true;
    for (auto& child : children) {
        if (!child->visible) continue;
        if (!first) x += theme_.bar_gap;
        first = false;
        const int32_t w = item_width(*child, theme_);
        const int32_t h = child->fixed_height > 0 ? child->fixed_height : child->height(theme_, w);
        // Centres the child in the padded space, 24 in 40 starting 8 down. A child taller than the
        // space starts at the top and overhangs below.
        const int64_t y = top + std::max<int64_t>((space - h) / 2, 0);
        child->layout(theme_, Rect{clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)});
        x += w;
    }
}

// Id 0 stands for no identity and finds nothing. Where children share an id, the first one is
// returned.
Widget* Toolbar::child_with(int32_t item_id) const {
    if (item_id == 0) return nullptr;
    for (const auto& child : children)
        if (child->id == item_id) return child.get();
    return nullptr;
}

// Sets the children's visibility afresh: required items show unless hidden, optional ones only
// with a count in lists.shown. It also undoes earlier compacting. The lists must have one entry
// per child, in the same order.
void Toolbar::apply(const ItemLists& lists) {
    bool more = false;
    for (size_t i = 0; i < children.size(); ++i) {
        Widget& child = *children[i];
        const bool hidden = lists.hidden[i], optional = lists.optional[i];
        const bool shown = optional && !hidden && lists.shown[i] > 0;
        child.visible = &child != overflow && !hidden && (!optional || shown);
        child.set_compact(false);
        // An optional item neither hidden nor shown goes behind the overflow
        // button.
        if (child.id != 0 && optional && !hidden && !shown) more = true;
    }
    // Waits until the loop is done, as the button may stand before the item that makes it
    // necessary.
    if (overflow && more) overflow->visible = true;
}

// Shows a divider only between two visible items. It is hidden first, held as pending, and shown
// when an item follows. In divider, A, divider, divider, B just the last divider appears, and one
// at the end of the bar stays hidden. The overflow button doesn't count as an item.
void Toolbar::tidy_dividers() {
    Widget* pending = nullptr;
    bool item_before = false;
    for (auto& child : children) {
        if (child.get() == overflow) continue;
        if (child->is_divider()) {
            child->visible = false;
            if (item_before) pending = child.get();
        } else if (child->visible) {
            if (pending) pending->visible = true;
            pending = nullptr;
            item_before = true;
        }
    }
}

// Dropping an item can strand a divider, so the dividers are settled before the width is taken.
int32_t Toolbar::tidied_width(const Theme& theme_) {
    tidy_dividers();
    return bar_width(theme_);
}

int32_t Toolbar::trial_width(const Theme& theme_, const ItemLists& lists) const {
    // apply(), tidy_dividers() and bar_width() in one pass over the lists,
    // the children left as they are.
    const size_t n = children.size();
    std::vector<uint8_t> on(n);
    bool more = false;
    // n stands for "none" here and in pending below, as it is no valid index.
    size_t overflow_at = n;
    for (size_t i = 0; i < n; ++i) {
        const bool hidden = lists.hidden[i], optional = lists.optional[i];
        const bool shown = optional && !hidden && lists.shown[i] > 0;
        const bool is_overflow = children[i].get() == overflow;
        if (is_overflow) overflow_at = i;
        on[i] = !is_overflow && !hidden && (!optional || shown);
        if (children[i]->id != 0 && optional && !hidden && !shown) more = true;
    }
    // The button takes up room only while an item is behind it, so showing the last such item also
    // frees the button's width.
    if (overflow_at < n && more) on[overflow_at] = 1;
    size_t pending = n;
    bool item_before = false;
    for (size_t i = 0; i < n; ++i) {
        if (i == overflow_at) continue;
        if (lists.divider[i]) {
            on[i] = 0;
            if (item_before) pending = i;
        } else if (on[i]) {
            if (pending < n) on[pending] = 1;
            pending = n;
            item_before = true;
        }
    }
    int64_t sum = 0, count = 0;
    for (size_t i = 0; i < n; ++i)
        if (on[i]) {
            sum += lists.widths[i];
            ++count;
        }
    if (count >= 2) sum += int64_t(theme_.bar_gap) * (count - 1);
    return clamp32(sum + theme_.bar_pad_left + theme_.bar_pad_right);
}

// Rewrites shown_ids and the children's state for the given width. With available at 0 or less
// nothing is fitted: the shown_ids that are still valid stay, and no item is compacted.
void Toolbar::fit(const Theme& theme_, int32_t available) {
    // Each child's place in the hidden and optional lists, and how many
    // times its id is in shown_ids, is looked up once: the candidates are
    // then tried in time linear in the children.
    std::vector<std::pair<int32_t, size_t>> places;  // (id, child), by id
    places.reserve(children.size());
    for (size_t i = 0; i < children.size(); ++i) places.emplace_back(children[i]->id, i);
    // Sorting by id, then by child, puts the lowest child first among equal ids, the same one
    // child_with() would find.
    std::sort(places.begin(), places.end());
    auto with_id = [&](int32_t item_id) {
        // Compares ids alone, so the 0 in the probe has no effect and the range holds all children
        // with that id.
        return std::equal_range(places.begin(), places.end(), std::pair<int32_t, size_t>{item_id, 0},
                                [](const auto& a, const auto& b) { return a.first < b.first; });
    };
    auto has_child = [&](int32_t item_id) {
        const auto [from, to] = with_id(item_id);
        return item_id != 0 && from != to;
    };
    std::vector<int32_t> hidden = hidden_ids, optional = optional_ids;
    // binary_search needs sorted input; the copies leave the order of the member lists untouched.
    std::sort(hidden.begin(), hidden.end());
    std::sort(optional.begin(), optional.end());
    auto in = [](const std::vector<int32_t>& sorted, int32_t item_id) {
        return std::binary_search(sorted.begin(), sorted.end(), item_id);
    };
    // Ids that are no longer optional, have been hidden or have lost their child go first, so the
    // stages below deal only with items that can be shown.
    std::erase_if(shown_ids, [&](int32_t item_id) {
        return !in(optional, item_id) || in(hidden, item_id) || !has_child(item_id);
    });
    ItemLists lists;
    lists.hidden.resize(children.size());
    lists.optional.resize(children.size());
    lists.shown.assign(children.size(), 0);
    for (size_t i = 0; i < children.size(); ++i) {
        lists.hidden[i] = in(hidden, children[i]->id);
        lists.optional[i] = in(optional, children[i]->id);
    }
    // lists.shown holds counts, not flags: an id may stand in shown_ids twice, and taking one out
    // must leave the other in force.
    auto count_shown = [&](int32_t item_id, int32_t step) {
        const auto [from, to] = with_id(item_id);
        for (auto p = from; p != to; ++p) lists.shown[p->second] += step;
    };
    for (int32_t item_id : shown_ids) count_shown(item_id, 1);
    auto show = [&](int32_t item_id) {
        shown_ids.push_back(item_id);
        count_shown(item_id, 1);
    };
    auto unshow_last = [&] {
        // Needs a non-empty shown_ids, and has to read the id before it is popped.
        count_shown(shown_ids.back(), -1);
        shown_ids.pop_back();
    };
    // Has to come before the widths are read below, since it puts compacted items back to full
    // size.
    apply(lists);
    // Until an item compacts below, every child keeps the width it has
    // uncompacted, and the shown items are tried on the lists alone.
    lists.widths.resize(children.size());
    lists.divider.resize(children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        lists.widths[i] = item_width(*children[i], theme_);
        lists.divider[i] = children[i]->is_divider();
    }
    // Sheds the items shown last first, until the rest fit.
    if (!shown_ids.empty() && available > 0)
        while (!shown_ids.empty() && available < trial_width(theme_, lists)) unshow_last();
    if (overflow && available > 0) {
        // Candidates are tried in order and the first that doesn't fit ends the search, so a
        // narrower one further on can't overtake it.
        for (int32_t item_id : candidate_ids) {
            if (!has_child(item_id)) continue;
            const size_t first = with_id(item_id).first->second;
            // Children with the same id share both values, so looking at the first is enough.
            if (lists.shown[first] > 0 || lists.hidden[first]) continue;
            show(item_id);
            // Adding an item needs bar_reserve to spare, while keeping one doesn't. With available
            // = 300 and a reserve of 20, an item comes in only if the bar stays within 280, but
            // leaves only once it passes 300. That keeps items from flickering in and out as the
            // width changes slightly.
            if (int64_t(available) - theme_.bar_reserve < trial_width(theme_, lists)) {
                unshow_last();
                break;
            }
        }
    }
    apply(lists);
    tidy_dividers();
    if (!overflow || available <= 0 || bar_width(theme_) <= available) return;
    // The button goes up before any compacting, so the checks that follow already include its
    // width.
    overflow->visible = true;
    for (int32_t item_id : compact_order) {
        // Measured again before each step, so no more items are dropped or compacted than needed.
        if (tidied_width(theme_) <= available) return;
        if (Widget* item = child_with(item_id)) {
            if (listed(drop_ids, item_id))
                item->visible = false;
            else
                item->set_compact(true);
        }
    }
    // As a last resort the first visible child whose set_compact(true) returns true is compacted
    // as well. The bar may still be too wide after that.
    if (tidied_width(theme_) <= available) return;
    for (auto& child : children)
        if (child->visible && child->set_compact(true)) return;
}

void Toolbar::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    // With all three reveal flags off the children aren't painted either.
    if (!(reveal[0] || reveal[1] || reveal[2])) return;
    const float radius = float(rect.height());
    canvas.shadow(rect, radius, float(theme_.shadow_blur), theme_.shadow);
    canvas.fill_rect(rect, radius, theme_.bar_fill);
    bool any = false;
    Rect box;
    for (const auto& child : children) {
        // Gathers one box around all highlighted children, so the highlight runs through the gaps
        // and over any item between them.
        if (!child->visible || !listed(highlighted_ids, child->id) || child->id == 0) continue;
        if (!any) {
            box = child->rect;
            any = true;
        } else {
            box = Rect{std::min(box.x0, child->rect.x0), std::min(box.y0, child->rect.y0),
                       std::max(box.x1, child->rect.x1), std::max(box.y1, child->rect.y1)};
        }
    }
    if (any) {
        const int32_t p = theme_.bar_highlight_pad;
        const Rect grown{clamp32(int64_t(box.x0) - p), clamp32(int64_t(box.y0) - p), clamp32(int64_t(box.x1) + p),
                         clamp32(int64_t(box.y1) + p)};
        // Goes down before the children, which are painted on top of it.
        canvas.fill_rect(grown, float(grown.height()) / 2, theme_.bar_highlight);
    }
    paint_children(*this, canvas, theme_, state, output);
}

int32_t ToolbarDivider::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : theme_.control_size;
}

void ToolbarDivider::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput&) const {
    const int32_t cx = int32_t((int64_t(rect.x0) + rect.x1) / 2);
    const Rect line{cx, clamp32(int64_t(rect.y0) + theme_.divider_inset), clamp32(int64_t(cx) + 1),
                    clamp32(int64_t(rect.y1) - theme_.divider_inset)};
    // In a bar too short for both insets the line comes out empty and is left out.
    if (!line.empty()) canvas.fill_rect(line, 0, theme_.divider);
}

// Segments are control_size wide with one pixel between them, as layout() places them: three of 24
// give 3 * 25 - 1 = 74.
int32_t Segmented::width(const Theme& theme_) const {
    int64_t n = 0;
    for (const auto& child : children) n += child->visible ? 1 : 0;
    return n == 0 ? 0 : clamp32(n * (int64_t(theme_.control_size) + 1) - 1);
}

void Segmented::layout(const Theme& theme_, const Rect& rect_) {
    layout_theme = &theme_;
    rect = rect_;
    // Finds the last visible child beforehand, since hidden ones may follow it and its right
    // corners must still be curved.
    size_t last = children.size();
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->visible) last = i;
    int64_t x = rect_.x0;
    int32_t i = 0;
    for (size_t k = 0; k < children.size(); ++k) {
        Widget& child = *children[k];
        if (!child.visible) continue;
        // This pixel is left free for the line that paint() draws between segments.
        if (i > 0) x += 1;
        // Only the outer corners of the group are curved.
        if (auto* button = dynamic_cast<IconButton*>(&child)) {
            // Set on each layout, as the outer buttons change with visibility; a lone button gets
            // both sides.
            button->round_left = i == 0;
            button->round_right = k == last;
        }
        child.layout(theme_, Rect{clamp32(x), rect_.y0, clamp32(x + theme_.control_size), rect_.y1});
        x += theme_.control_size;
        ++i;
    }
}

void Segmented::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    paint_children(*this, canvas, theme_, state, output);
    PaintState inner = state;
    // Passes the group's own disabled state on, so that hot() judges the segments as part of a
    // disabled group.
    inner.enabled = uint8_t(state.enabled && enabled);
    const Widget* previous = nullptr;
    auto hot = [&](const Widget& w) {
        const ControlState s = control_state(w, inner);
        return s == ControlState::Hovered || s == ControlState::Pressed;
    };
    for (const auto& child : children) {
        if (!child->visible) continue;
        if (previous) {
            // Fills the pixel layout() left in front of this child, shortened by the inset at both
            // ends.
            const Rect gap{clamp32(int64_t(child->rect.x0) - 1), clamp32(int64_t(rect.y0) + theme_.divider_inset),
                           child->rect.x0, clamp32(int64_t(rect.y1) - theme_.divider_inset)};
            // The line darkens when the segment on either side of it is hovered or pressed.
            canvas.fill_rect(gap, 0, hot(*previous) || hot(*child) ? theme_.divider_dark : theme_.divider);
        }
        previous = child.get();
    }
    // previous is still null if no child is visible, so an empty group gets no outline.
    if (outlined && previous) canvas.stroke_rect(rect, float(theme_.radius), 1.5f, theme_.accent);
}

}  // namespace tarnwick::ui
