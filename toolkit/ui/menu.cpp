/*
 * Measures and paints menu rows, menu notes and tooltips. Rows and notes share one arrangement: an
 * icon square as wide as the row is high, then an inset, then the text. A tooltip's width is
 * chosen first, its height follows from the lines wrapped at that width, and paint() wraps again
 * at the width of its rectangle. Edges are computed in 64 bits and clamped back, so extreme
 * rectangles do not overflow.
 */
#include "tarnwick/ui/menu.h"

#include <algorithm>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Centres the icon in the square at the left end of `r`, whose side is the height of `r`. A larger
// icon sticks out on both sides.
void draw_icon_in_square(Canvas& canvas, const PixelView& icon, const Rect& r, Color colour) {
    if (!has_icon(icon)) return;
    const int64_t e = int64_t(r.y1) - r.y0;
    canvas.draw_mask(clamp32(r.x0 + (e - icon.width) / 2), clamp32(r.y0 + (e - icon.height) / 2), icon, colour);
}

}  // namespace

int32_t MenuRow::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : theme_.menu_row_height;
}

void MenuRow::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const int64_t l = rect.x0, t = rect.y0, r = rect.x1, b = rect.y1, e = b - t;
    const bool live = is_live(*this, state);
    // Id 0 is excluded because it also stands for no widget, so rows without an id would otherwise
    // all light up together.
    const bool hovered = id != 0 && id == state.hovered, pressed = id != 0 && id == state.pressed;
    // `on` has two meanings: a checked mark on a plain row, an open submenu on a submenu row.
    const bool checked = on && !submenu, open = on && submenu;
    ControlState s = control_state(*this, state);
    // An open submenu keeps its row looking pressed, but any state other than Normal still shows
    // through.
    if (open && s == ControlState::Normal) s = ControlState::Pressed;
    BackgroundStyle bg;
    corner_radii(theme_, bg.radii);
    bg.on = checked;
    paint_control_background(canvas, theme_, rect, s, bg);
    draw_icon_in_square(canvas, icon, rect, icon_colour(theme_, live, checked, open || hovered || pressed));

    const int64_t cw = submenu ? theme_.menu_chevron_width : 0;
    int64_t sw = 0;
    if (!shortcut.empty()) {
        int64_t w = measure_text_padded(0, shortcut);
        // Falls back to a width per character when the text measures as nothing, so the shortcut
        // still gets a column.
        if (w <= 0) w = int64_t(shortcut.size()) * theme_.row_char_width;
        sw = theme_.menu_inset + w;
    }
    // Columns are reserved from the right: chevron, shortcut, then label. For a row from 0 to 200,
    // 24 high, with inset 8, chevron 16 and a shortcut of 40, the label spans 32 to 136, the
    // shortcut 144 to 184 and the chevron 184 to 200.
    const Rect label_rect{clamp32(l + e + theme_.menu_inset), rect.y0, clamp32(r - sw - cw), rect.y1};
    if (!label_rect.empty() && !label.empty()) {
        const Color c = !live ? theme_.text_disabled : checked ? theme_.icon_on : theme_.text;
        add_text_run(output, canvas, label_rect, label, 0, 0, c, extra);
    }
    if (sw > 0)
        add_text_run(output, canvas, Rect{clamp32(r + theme_.menu_inset - sw - cw), rect.y0, clamp32(r - cw), rect.y1},
                     shortcut, 0, 2, theme_.text_disabled, 0);
    if (cw > 0)
        add_text_run(output, canvas, Rect{clamp32(r - cw), rect.y0, rect.x1, rect.y1}, u"\u203A", 4, 1,
                     live ? theme_.text_muted : theme_.text_disabled, 0);
    if (dot && live)
        canvas.fill_circle(clamp32(l + e / 2), clamp32(b - theme_.mark_inset), float(theme_.mark_radius), theme_.badge);
}

int32_t MenuNote::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : theme_.menu_row_height;
}

void MenuNote::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput& output) const {
    draw_icon_in_square(canvas, icon, rect, theme_.text_disabled);
    // Starts where a MenuRow label of the same height starts, so notes and rows line up.
    const Rect text_rect{clamp32(int64_t(rect.x0) + rect.height() + theme_.menu_inset), rect.y0, rect.x1, rect.y1};
    if (!text_rect.empty() && !text.empty()) add_text_run(output, canvas, text_rect, text, 0, 0, theme_.text_disabled, 0);
}

std::vector<std::u16string> Tooltip::lines(const Theme& theme_, int32_t width) const {
    if (text.empty()) return {};
    const int32_t a = clamp32(int64_t(width) - 2 * int64_t(theme_.tooltip_inset));
    if (text_width(theme_, text) <= a) return {text};
    // wrap_words measures style 0 exactly as text_width does.
    return wrap_words(theme_, text, 0, a);
}

int32_t Tooltip::natural_width(const Theme& theme_) const {
    if (text.empty()) return 0;
    const int64_t w = int64_t(text_width(theme_, text)) + 2 * int64_t(theme_.tooltip_inset);
    // Text wider than the maximum is what leads to wrapping: with inset 8 and maximum 240, a text
    // of 300 gets 240 and lines() wraps it at 224. The theme's minimum must not exceed its
    // maximum, as std::clamp requires.
    return clamp32(std::clamp<int64_t>(w, theme_.tooltip_min_width, theme_.tooltip_max_width));
}

int32_t Tooltip::height(const Theme& theme_, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    // A width of 0 or less counts as one line. The first line is covered by the tooltip height and
    // each further one adds a line height: 24 plus two lines of 16 is 56.
    const int64_t n = width <= 0 ? 1 : int64_t(lines(theme_, width).size());
    return clamp32(int64_t(theme_.tooltip_height) + std::max<int64_t>(0, n - 1) * theme_.tooltip_line);
}

void Tooltip::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput& output) const {
    if (text.empty()) return;
    const float radius = float(theme_.tooltip_radius);
    canvas.fill_rect(rect, radius, theme_.tooltip_fill);
    canvas.stroke_rect(rect, radius, 1.0f, theme_.tooltip_border);
    const Rect area{clamp32(int64_t(rect.x0) + theme_.tooltip_inset), rect.y0,
                    clamp32(int64_t(rect.x1) - theme_.tooltip_inset), rect.y1};
    ClipScope clip(canvas, area);
    const std::vector<std::u16string> ls = lines(theme_, rect.width());
    if (ls.size() < 2) {
        add_text_run(output, canvas, area, text, 0, 1, theme_.tooltip_text, 0);
        return;
    }
    // Centres the block of lines vertically: three lines of 16 in a height of 56 start 4 below the
    // top.
    int64_t y = rect.y0 + (int64_t(rect.height()) - int64_t(ls.size()) * theme_.tooltip_line) / 2;
    for (const auto& line : ls) {
        add_text_run(output, canvas, Rect{area.x0, clamp32(y), area.x1, clamp32(y + theme_.tooltip_line)}, line, 0, 1,
                     theme_.tooltip_text, 0);
        y += theme_.tooltip_line;
    }
}

}  // namespace tarnwick::ui
