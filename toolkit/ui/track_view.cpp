/*
 * Shows track rows as a name column beside lanes of keys and turns pointer input into selection,
 * folding, scrubbing and key drags. A press decides which gesture begins, on_drag continues it,
 * and end_key_drag hands back the resulting time offset without changing the rows. Folding makes
 * the position on screen differ from the index in rows, so painting and hit tests both go through
 * visible_rows. The selection is kept sorted and free of duplicates because it is searched by
 * bisection. Pointer handling needs layout_theme and does nothing while that is null.
 */
#include "tarnwick/ui/track_view.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/row_marks.h"

namespace tarnwick::ui {
namespace {

// The 8 px between names and plot leave room for the 7 px hit distance, so a key at the plot's
// left edge can also be grabbed from just outside it.
constexpr int32_t kPlotLeft = TrackView::kNameWidth + 8;
constexpr int32_t kArrowWidth = 14;
constexpr int32_t kIndent = 12;
constexpr int32_t kHitPixels = 7;

Color kind_colour(KeyKind kind, Color accent) {
    switch (kind) {
        case KeyKind::Breakdown: return Color{92, 190, 214, 1.0f};
        case KeyKind::Hold: return Color{150, 150, 150, 1.0f};
        case KeyKind::Extreme: return Color{232, 96, 110, 1.0f};
        default: return accent;
    }
}

// Index of the first time >= t.
size_t first_at_or_after(const std::vector<float>& times, float t) {
    return size_t(std::lower_bound(times.begin(), times.end(), t) - times.begin());
}

// How far a key's diamond (size 3, outline 1.5, each side a line whose
// pixels reach half its width and 2 px past its ends) reaches from its
// centre, in whole pixels either way.
constexpr int32_t kKeyReach = 10;
// Coordinates below this keep every distance a lane's shapes work out
// exact, so a lane moved by whole rows blends the same.
constexpr int32_t kExactReach = 1 << 20;

// Whether row r's lane paints as any other row's with the same keys would:
// no group arrow, nothing hovered, selected or labelled in it.
bool plain_lane(const TrackView& view, int32_t r) {
    const TrackRow& row = view.rows[size_t(r)];
    // A hovered or group row has pixels of its own, so it can neither be copied from the lane
    // above nor serve as a source for the next.
    if (row.group || view.hover_row == r || view.hover_key.row == r) return false;
    // INT32_MIN sorts before every real key index, so the search lands on the first selected key
    // of row r, if there is one.
    const auto s = std::lower_bound(view.selection.begin(), view.selection.end(), KeyRef{r, INT32_MIN});
    if (s != view.selection.end() && s->row == r) return false;
    return std::all_of(row.labels.begin(), row.labels.end(), [](const std::u16string& l) { return l.empty(); });
}

// Plain lanes of two rows that paint the same pixels: the same band and
// the same keys of the same kinds.
bool lanes_alike(const TrackRow& a, const TrackRow& b) {
    // Only whether the depth is above zero matters, as that decides the tinted band. The indent
    // moves just the name, which is added separately for each lane.
    return (a.depth > 0) == (b.depth > 0) && a.times == b.times && a.kinds == b.kinds;
}

}  // namespace

Rect TrackView::plot_rect() const { return {rect.x0 + kPlotLeft, rect.y0 + kRulerHeight, rect.x1, rect.y1}; }
Rect TrackView::ruler_rect() const { return {rect.x0 + kPlotLeft, rect.y0, rect.x1, rect.y0 + kRulerHeight}; }
// Ruler and plot together: the height over which the playhead is painted.
Rect TrackView::scrub_rect() const { return {rect.x0 + kPlotLeft, rect.y0, rect.x1, rect.y1}; }

// A positive fixed_height wins; otherwise the view asks for the ruler plus one row height for each
// row not folded away.
int32_t TrackView::height(const Theme& theme, int32_t) const {
    if (fixed_height > 0) return fixed_height;
    const int64_t h = int64_t(theme.list_row_height) * int64_t(visible_rows().size()) + kRulerHeight;
    return int32_t(std::min<int64_t>(h, INT32_MAX));
}

// Returns indices into rows in display order. With depths 0, 1, 1, 0 and the first row collapsed,
// the result is 0 and 3.
std::vector<int32_t> TrackView::visible_rows() const {
    std::vector<int32_t> out;
    bool hiding = false;
    int32_t depth = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TrackRow& row = rows[i];
        // The depth is that of the outermost collapsed group, since groups folded inside it are
        // skipped here before they can change it.
        if (hiding && row.depth > depth) continue;
        out.push_back(int32_t(i));
        if (row.group && row.collapsed) {
            hiding = true;
            depth = row.depth;
        } else {
            hiding = false;
        }
    }
    return out;
}

// Counts whole rows only: a plot 100 high with rows of 24 shows 4.
int32_t TrackView::rows_shown(const Theme& theme) const {
    const Rect p = plot_rect();
    const int32_t h = p.y1 - p.y0, rh = theme.list_row_height;
    return h <= 0 || rh <= 0 ? 0 : h / rh;
}

// Returns an index into rows, or -1 above, below or past the last visible row. The scroll offset
// counts visible rows, so it is added before the lookup.
int32_t TrackView::row_at(const Theme& theme, int32_t y) const {
    const Rect p = plot_rect();
    const int32_t rh = theme.list_row_height;
    if (y < p.y0 || y >= p.y1 || rh <= 0) return -1;
    const int64_t i = int64_t(scroll_rows) + (y - p.y0) / rh;
    const std::vector<int32_t> vis = visible_rows();
    return i < 0 || i >= int64_t(vis.size()) ? -1 : vis[size_t(i)];
}

// Returns the key nearest to x within 7 px, or a default KeyRef when there is none. On a tie the
// earlier key wins: with keys at 100 and 106, a press at 103 takes the one at 100.
KeyRef TrackView::key_at(const Theme& theme, int32_t x, int32_t y) const {
    const int32_t r = row_at(theme, y);
    if (r < 0) return {};
    const std::vector<float>& times = rows[size_t(r)].times;
    KeyRef hit;
    int64_t best = kHitPixels + 1;
    // Starts one pixel beyond the hit distance, so rounding between time and pixels doesn't skip a
    // key at its edge.
    for (size_t k = first_at_or_after(times, time_at(theme, x - 8)); k < times.size(); ++k) {
        const int32_t kx = x_of(theme, times[k]);
        // Times ascend, so no later key can be nearer.
        if (int64_t(kx) > int64_t(x) + kHitPixels) break;
        const int64_t d = std::llabs(int64_t(kx) - x);
        if (d <= kHitPixels && d < best) {
            best = d;
            hit = {r, int32_t(k)};
        }
    }
    return hit;
}

// Gives the pixel centre of a key and returns whether that point lies in the plot. For a bad index
// or a folded row x and y are untouched; for a key scrolled out of view they are set although the
// result is false.
bool TrackView::key_anchor(int32_t row, int32_t key, int32_t& x, int32_t& y) const {
    if (!layout_theme || row < 0 || size_t(row) >= rows.size() || key < 0 || size_t(key) >= rows[size_t(row)].times.size())
        return false;
    const std::vector<int32_t> vis = visible_rows();
    const auto it = std::find(vis.begin(), vis.end(), row);
    if (it == vis.end()) return false;
    const int64_t a = int64_t(it - vis.begin()) - scroll_rows;
    const Rect p = plot_rect();
    const int32_t rh = layout_theme->list_row_height;
    // The middle of the row: in the second lane with rows of 20, that is 20 + 10 = 30 below the
    // plot's top.
    const int64_t cy = p.y0 + a * rh + rh / 2;
    x = x_of(*layout_theme, rows[size_t(row)].times[size_t(key)]);
    y = int32_t(std::clamp<int64_t>(cy, INT32_MIN, INT32_MAX));
    return a >= 0 && cy < p.y1 && p.x0 <= x && x < p.x1;
}

bool TrackView::is_selected(int32_t row, int32_t key) const {
    return std::binary_search(selection.begin(), selection.end(), KeyRef{row, key});
}

// Restores the order that is_selected, plain_lane and the inserts in on_press depend on; a
// selection built in arbitrary order should come through here.
void TrackView::set_selection(std::vector<KeyRef> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    selection = std::move(keys);
}

void TrackView::scrub(const Theme& theme, int32_t x) {
    if (scrub_to(theme, x)) playhead_changed = true;
}

// Rows without kinds, such as the cuts row, read as plain keys.
KeyKind TrackView::kind_of(const TrackRow& row, size_t key) const {
    return key < row.kinds.size() ? row.kinds[key] : KeyKind::Key;
}

// Tries the targets in a fixed order: range handle, name column, key, ruler and margins, empty
// plot. The first that fits takes the press, so a handle lying over a key wins.
void TrackView::on_press(int32_t x, int32_t y) {
    if (!layout_theme) return;
    const Theme& t = *layout_theme;
    if (press_range_handle(t, x, y)) return;

    const int32_t r = row_at(t, y);
    if (r >= 0 && x < rect.x0 + kNameWidth) {
        TrackRow& row = rows[size_t(r)];
        // The arrow's zone widens with the indent: 14 px at depth 0, 26 px at depth 1. Elsewhere
        // in the name column a press selects the row.
        if (row.group && int64_t(x) < int64_t(rect.x0) + kArrowWidth + int64_t(kIndent) * row.depth) {
            row.collapsed = !row.collapsed;
            rows_changed = true;
            // The choice is stored by target rather than by row index, in the form fold_track_rows
            // takes, so it can be applied again once the rows have been rebuilt.
            auto memo = std::find_if(collapse_memo.begin(), collapse_memo.end(), [&](const CollapseMemo& m) {
                return m.target_kind == row.target_kind && m.target == row.target;
            });
            if (memo != collapse_memo.end())
                memo->collapsed = row.collapsed;
            else
                collapse_memo.push_back({row.target_kind, row.target, row.collapsed});
        } else {
            selected_row = r;
        }
        return;
    }

    // The origin is the time under the pointer, not that of the key, so a key gripped off its
    // centre doesn't jump when the drag begins.
    auto start_key_drag = [&] {
        key_drag = true;
        drag_origin = time_at(t, x);
        drag_offset = 0;
    };
    const KeyRef k = key_at(t, x, y);
    if (k.row >= 0) {
        selection_changed = true;
        const bool selected = is_selected(k.row, k.key);
        if (additive) {
            if (selected) {
                // is_selected has just found k, so lower_bound points at k itself and not at a
                // neighbour.
                selection.erase(std::lower_bound(selection.begin(), selection.end(), k));
                key_drag = false;
                return;
            }
            // Inserted at its sorted place, which keeps the later searches valid.
            selection.insert(std::lower_bound(selection.begin(), selection.end(), k), k);
            start_key_drag();
            return;
        }
        // A press on a key that is already selected keeps the whole selection, so that all of it
        // can be dragged together.
        if (selected) {
            start_key_drag();
            return;
        }
        selection = {k};
        // A press on an unselected key selects just that key and readies a marquee. If the pointer
        // stays within 3 px, on_drag leaves the single key selected. A key caught from the margin
        // outside the plot starts a key drag instead.
        if (plot_rect().contains(x, y)) {
            marquee_on = marquee_pending = true;
            marquee_from[0] = marquee_to[0] = x;
            marquee_from[1] = marquee_to[1] = y;
            marquee_base.clear();
            key_drag = false;
            drag_offset = 0;
        } else {
            start_key_drag();
        }
        return;
    }

    // Outside the plot the press clears the selection and moves the playhead; on_drag then keeps
    // scrubbing, as neither marquee nor key drag is on.
    if (!plot_rect().contains(x, y)) {
        selection_changed = selection_changed || !selection.empty();
        selection.clear();
        key_drag = false;
        drag_offset = 0;
        scrub(t, x);
        return;
    }
    marquee_on = true;
    marquee_pending = false;
    marquee_from[0] = marquee_to[0] = x;
    marquee_from[1] = marquee_to[1] = y;
    // With additive set, the keys selected before the press are kept as a base to which the
    // marquee adds.
    marquee_base = additive ? selection : std::vector<KeyRef>{};
    selection_changed = true;
    selection = marquee_base;
    key_drag = false;
    drag_offset = 0;
}

// Rebuilds the selection from the base and the keys now inside the box. Starting from the base
// each time lets keys drop out again when the box shrinks.
void TrackView::apply_marquee(const Theme& theme) {
    const float t0 = time_at(theme, std::min(marquee_from[0], marquee_to[0]));
    const float t1 = time_at(theme, std::max(marquee_from[0], marquee_to[0]));
    const int32_t ymin = std::min(marquee_from[1], marquee_to[1]);
    const int32_t ymax = std::max(marquee_from[1], marquee_to[1]);
    std::vector<KeyRef> keys = marquee_base;
    const std::vector<int32_t> vis = visible_rows();
    const int32_t shown = rows_shown(theme), rh = theme.list_row_height;
    const int64_t first = std::max(0, scroll_rows);
    const Rect p = plot_rect();
    for (int32_t j = 0; j < shown && first + j < int64_t(vis.size()); ++j) {
        const int64_t top = int64_t(p.y0) + int64_t(rh) * j;
        // Takes each lane the box touches, however slightly. With the plot at 100 and rows of 20,
        // a box from 125 to 130 touches only the second lane, which runs from 120 to 139.
        if (!(top + rh > ymin && top <= ymax)) continue;
        const int32_t r = vis[size_t(first + j)];
        const std::vector<float>& times = rows[size_t(r)].times;
        for (size_t k = 0; k < times.size(); ++k)
            if (times[k] >= t0 && times[k] <= t1) keys.push_back({r, int32_t(k)});
    }
    // A key in both the base and the box occurs twice in the list; this call removes the repeat.
    set_selection(std::move(keys));
}

void TrackView::on_drag(int32_t x, int32_t y) {
    if (!layout_theme) return;
    const Theme& t = *layout_theme;
    if (marquee_on) {
        marquee_to[0] = x;
        marquee_to[1] = y;
        if (marquee_pending && std::llabs(int64_t(x) - marquee_from[0]) <= 3 &&
            std::llabs(int64_t(y) - marquee_from[1]) <= 3)
            return;
        apply_marquee(t);
        return;
    }
    if (drag_range_handle(t, x)) return;
    if (key_drag) {
        // The offset is snapped rather than each key's time, so all dragged keys keep their
        // spacing. The rows stay as they are; paint adds the offset to the selected keys.
        drag_offset = snap(time_at(t, x) - drag_origin);
        return;
    }
    scrub(t, x);
}

// Positive lines scroll towards the first row. With 30 visible rows and 12 shown, the offset
// ranges from 0 to 18. Returns false when nothing moves.
bool TrackView::scroll(int32_t lines) {
    if (!layout_theme || lines == 0) return false;
    const int64_t largest = std::max<int64_t>(0, int64_t(visible_rows().size()) - rows_shown(*layout_theme));
    const int32_t next = int32_t(std::clamp<int64_t>(int64_t(scroll_rows) - lines, 0, largest));
    if (next == scroll_rows) return false;
    scroll_rows = next;
    return true;
}

// Returns whether the hovered key or row differs from before, so pointer moves within the same key
// report no change. A row counts as hovered only while the pointer is in the name column.
bool TrackView::on_hover(int32_t x, int32_t y) {
    if (!layout_theme) return false;
    const KeyRef key = key_at(*layout_theme, x, y);
    const int32_t row = x >= rect.x0 && x < rect.x0 + kNameWidth ? row_at(*layout_theme, y) : -1;
    const bool changed = key != hover_key || row != hover_row;
    hover_key = key;
    hover_row = row;
    return changed;
}

bool TrackView::on_leave() {
    if (hover_key.row < 0 && hover_row < 0) return false;
    hover_key = {};
    hover_row = -1;
    return true;
}

// Ends marquee and key drag alike and returns the offset to apply to the selection, 0 if no key
// was being dragged. The offset is cleared here, so a second call returns 0.
float TrackView::end_key_drag() {
    marquee_on = marquee_pending = false;
    const float offset = key_drag ? drag_offset : 0.0f;
    drag_offset = 0;
    key_drag = false;
    return offset;
}

std::u16string TrackView::hover_text() const {
    const KeyRef k = hover_key;
    // Checked again because the rows may have been replaced since hover_key was set.
    if (k.row < 0 || size_t(k.row) >= rows.size() || k.key < 0 || size_t(k.key) >= rows[size_t(k.row)].times.size())
        return {};
    const TrackRow& row = rows[size_t(k.row)];
    std::u16string text = row.name + u": frame " + frame_label(row.times[size_t(k.key)]);
    switch (kind_of(row, size_t(k.key))) {
        case KeyKind::Breakdown: text += u", Breakdown"; break;
        case KeyKind::Hold: text += u", Hold"; break;
        case KeyKind::Extreme: text += u", Extreme"; break;
        default: break;
    }
    if (size_t(k.key) < row.labels.size() && !row.labels[size_t(k.key)].empty())
        text += u", " + row.labels[size_t(k.key)];
    return text;
}

// Paints from back to front: backdrop, ruler, scroll bar, lanes, marquee, playhead, tooltip. A
// lane that would look just like the one above is copied instead of drawn when the canvas allows
// it.
void TrackView::paint(Canvas& canvas, const Theme& theme, const PaintState&, PaintOutput& output) const {
    const Rect p = plot_rect();
    const bool on = enabled;
    auto fade = [on](Color c) { return fade_colour(c, on); };
    paint_backdrop(canvas, theme, {p.x0, rect.y0, p.x1, rect.y1}, on);
    paint_ruler(canvas, theme, output, on);

    const std::vector<int32_t> vis = visible_rows();
    const int32_t shown = rows_shown(theme), rh = theme.list_row_height;
    const int64_t n = int64_t(vis.size());
    const int64_t first = std::max(0, scroll_rows);
    if (shown > 0 && n > shown) {
        const int64_t span = p.y1 - p.y0;
        // The bar mirrors the scroll state: with a span of 200, 40 rows, 10 shown and 20 scrolled
        // past, it starts 100 down and is 50 long. It gets no shorter than 12 px unless the plot's
        // bottom cuts it off.
        const int64_t top = p.y0 + first * span / n;
        const int64_t length = std::max<int64_t>(12, span * shown / n);
        const int64_t bottom = std::min<int64_t>(top + length, p.y1);
        canvas.fill_rect({rect.x1 - 4, int32_t(std::min<int64_t>(top, p.y1)), rect.x1, int32_t(bottom)}, 2,
                         with_alpha(theme.text_disabled, on ? 0.5f : 0.25f));
    }

    // A lane paints only its own rows, the same way at any height, so a
    // plain lane alike to the one above it, over rows that held the same
    // bytes before the lanes were painted, takes that lane's bytes: a dock
    // over a 300-channel clip is mostly such lanes. The rows are known alike
    // from the canvas's row marks, which only a canvas writing its own
    // bytes keeps.
    const int32_t lanes = int32_t(std::clamp<int64_t>(std::min<int64_t>(shown, n - first), 0, INT32_MAX));
    const int64_t target_x1 = int64_t(canvas.origin_x) + canvas.width;
    // Covers all columns a lane can touch: keys are drawn up to 3 px outside the plot and each
    // reaches kKeyReach further. It is then cut to the clip and the canvas.
    const Rect reach{std::max({std::min(rect.x0, p.x0 - 3 - kKeyReach), canvas.clip.x0, canvas.origin_x}), p.y0,
                     int32_t(std::min<int64_t>({std::max(rect.x1, p.x1 + 3 + kKeyReach), canvas.clip.x1, target_x1})),
                     int32_t(std::min<int64_t>(int64_t(p.y0) + int64_t(rh) * lanes, INT32_MAX))};
    // A group's arrow no taller than a lane stays in its lane too.
    const bool arrows_fit = (!collapsed_icon.valid_mask() || collapsed_icon.height <= rh) &&
                            (!expanded_icon.valid_mask() || expanded_icon.height <= rh);
    // A key's 10 px reach must fit on both sides of the middle line, or a lane would spill into
    // its neighbour and a copy would miss pixels. That takes rows of at least 21: 21 / 2 = 10
    // above and 21 - 10 - 1 = 10 below.
    const bool copying = lanes > 1 && arrows_fit && rh / 2 - kKeyReach >= 0 && rh - rh / 2 - 1 - kKeyReach >= 0 &&
                         !reach.empty() && reach.x0 > -kExactReach && reach.x1 < kExactReach &&
                         reach.y0 > -kExactReach && reach.y1 < kExactReach;
    // unalike[i]: how many of the lane rows before row i were not known
    // alike to the row above.
    std::vector<int32_t> unalike;
    if (copying) {
        const std::vector<uint8_t> alike = rows_known_alike(canvas, reach.x0, reach.y0, reach.x1, reach.y1);
        // Running totals, so a range of rows is tested with one subtraction. For alike values 0,
        // 1, 1, 0, 1 they are 0, 1, 1, 1, 2, 2; rows 1 and 2 are alike to the row above because 1
        // - 1 = 0.
        unalike.assign(alike.size() + 1, 0);
        for (size_t i = 0; i < alike.size(); ++i) unalike[i + 1] = unalike[i] + (alike[i] ? 0 : 1);
    }
    // Rows i0+1..i1-1 of the lanes all alike to the row above.
    auto alike_through = [&](int64_t i0, int64_t i1) { return unalike[size_t(i1)] - unalike[size_t(i0 + 1)] == 0; };
    // The row whose lane was last drawn in full and plain, or -1 when the lane just above isn't
    // plain. It stays put while copies follow, as each copy shows the same pixels as that row.
    int32_t last_plain = -1;

    for (int32_t j = 0; j < shown && first + j < n; ++j) {
        const int32_t r = vis[size_t(first + j)];
        const TrackRow& row = rows[size_t(r)];
        const int32_t top = p.y0 + rh * j, m = top + rh / 2;
        // The clamp bounds the indent at 12 * 64 = 768 px, whatever depth a row carries.
        const int32_t indent = kIndent * std::clamp(row.depth, 0, 64);
        const bool plain = copying && plain_lane(*this, r);
        // Copying needs equal contents and an equal background: each pixel row of both lanes after
        // the first must be alike to the one above it. If copy_rows returns false, the lane is
        // drawn in full below.
        if (plain && j > 0 && last_plain >= 0 && lanes_alike(rows[size_t(last_plain)], row) &&
            alike_through(int64_t(rh) * (j - 1), int64_t(rh) * (j + 1)) &&
            copy_rows(canvas, reach.x0, reach.x1, top - rh, top, rh)) {
            // Names differ from lane to lane, so the text is added even for a copy. A plain row is
            // neither a group nor hovered, so the muted colour is the one the full path would
            // pick.
            add_text_run(output, canvas, {rect.x0 + kArrowWidth + indent, top, rect.x0 + kNameWidth, top + rh},
                         row.name, 0, 0, fade(theme.text_muted), 0);
            continue;
        }
        last_plain = plain ? r : -1;
        if (row.depth > 0) canvas.fill_rect({rect.x0, top, rect.x1, top + rh}, 0, with_alpha(theme.hairline, 0.05f));
        if (hover_row == r)
            canvas.fill_rect({rect.x0, top, rect.x0 + kNameWidth, top + rh}, float(theme.radius),
                             fade(theme.control_hover));
        if (row.group) {
            const PixelView& mask = row.collapsed ? collapsed_icon : expanded_icon;
            if (mask.valid_mask())
                canvas.draw_mask(rect.x0 + indent + (kArrowWidth - mask.width) / 2, m - mask.height / 2, mask,
                                 on ? theme.icon : theme.icon_disabled);
        }
        add_text_run(output, canvas, {rect.x0 + kArrowWidth + indent, top, rect.x0 + kNameWidth, top + rh}, row.name,
                     0, 0, fade(row.group || hover_row == r ? theme.text : theme.text_muted), 0);
        canvas.fill_rect({p.x0, m, p.x1, m + 1}, 0, fade(with_alpha(theme.hairline, 0.35f)));

        int32_t last_drawn = INT32_MIN;
        bool drawn_any = false;
        // Begins 3 px left of the plot, so a key just past the edge still shows the part of its
        // diamond that reaches in.
        for (size_t k = first_at_or_after(row.times, time_at(theme, p.x0 - 3)); k < row.times.size(); ++k) {
            const int32_t x = x_of(theme, row.times[k]);
            if (int64_t(x) > int64_t(p.x1) + 3) break;
            if (int64_t(x) < int64_t(p.x0) - 3) continue;
            const bool selected = is_selected(r, int32_t(k));
            const bool hovered = hover_key == KeyRef{r, int32_t(k)};
            const bool labelled = k < row.labels.size() && !row.labels[k].empty();
            // Keys falling on the same pixel are drawn once, which saves work when zoomed far out.
            // Selected, hovered and labelled keys are exempt because they look different.
            if (drawn_any && x == last_drawn && !selected && !hovered && !labelled) continue;
            last_drawn = x;
            drawn_any = true;
            const KeyKind kind = kind_of(row, k);
            // Only selected keys follow the drag. Lanes holding a selected key aren't plain, so a
            // moved diamond is never copied to another lane.
            const int32_t dx = key_drag && selected ? x_of(theme, row.times[k] + drag_offset) : x;
            const float fx = float(dx), fm = float(m);
            // Outlines the key with a larger diamond, drawn first so that the key itself lies on
            // top.
            if (hovered) {
                const float h = kind == KeyKind::Breakdown ? 5.0f : 6.0f;
                const Color c = fade(theme.text);
                canvas.line(fx, fm - h, fx + h, fm, 1.5f, c);
                canvas.line(fx + h, fm, fx, fm + h, 1.5f, c);
                canvas.line(fx, fm + h, fx - h, fm, 1.5f, c);
                canvas.line(fx - h, fm, fx, fm - h, 1.5f, c);
            }
            const Color fill = fade(selected ? theme.text : kind_colour(kind, accent));
            canvas.diamond(fx, fm, kind == KeyKind::Breakdown ? 2.0f : 3.0f, fill, rgb(0x0A0B0D, 0.9f * fill.a), 1.5f);
            if (labelled) {
                const int32_t nx = k + 1 < row.times.size() ? x_of(theme, row.times[k + 1]) : p.x1;
                // The label runs from 7 px right of the key to 3 px before the next key. For keys
                // at 100 and 150 it gets 107 to 147, 40 px; with the next key at 130 only 20 px
                // remain, under the minimum of 24, and the label is left out.
                const Rect box{dx + 7, top, std::min(p.x1, nx - 3), top + rh};
                if (box.x1 - box.x0 >= 24)
                    add_text_run(output, canvas, box, row.labels[k], 0, 0, fade(theme.text_muted), 0);
            }
        }
    }

    if (marquee_on) paint_marquee(canvas, marquee_from, marquee_to);
    if (!hide_playhead) paint_playhead(canvas, theme, output, scrub_rect(), on);

    const std::u16string tip = hover_text();
    int32_t ax = 0, ay = 0;
    // Painted last so that it covers lanes and playhead. key_anchor fails for a key that is folded
    // away or scrolled out, and then no tooltip appears.
    if (!tip.empty() && key_anchor(hover_key.row, hover_key.key, ax, ay))
        paint_key_tooltip(canvas, theme, output, tip, ax, ay, rh + 8, rh, rect.y0);
}

}  // namespace tarnwick::ui
