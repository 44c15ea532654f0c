/*
 * Measures and paints the controls that show pictures, progress, name and value rows, selectable
 * tiles, colour swatches and a histogram. height() answers for a given width, and paint() later
 * works from the rect held in the control, without changing the control. Shapes go straight to the
 * canvas, while text goes through add_text_run() with the PaintOutput. Hover, press and selection
 * are read from PaintState at paint time. Much of the edge arithmetic runs in 64 bits and is
 * clamped on its way back into a Rect.
 */
#include "tarnwick/ui/tiles.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/ui/controls.h"

namespace tarnwick::ui {

namespace {

// Saturates at the int32 limits, so a sum made in 64 bits goes back into a Rect without wrapping.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Moves the four edges inwards. A side shorter than twice `by` comes out crossed: 0..10 by 2 gives
// 2..8, but 0..3 gives 2..1.
Rect shrink(const Rect& r, int32_t by) {
    return Rect{clamp32(int64_t(r.x0) + by), clamp32(int64_t(r.y0) + by), clamp32(int64_t(r.x1) - by),
                clamp32(int64_t(r.y1) - by)};
}

// The buffer must hold 4 units per pixel, so a 10 x 10 view needs a size of 400. The signs are
// tested first because the casts would turn a negative side into a huge number.
bool has_picture(const PixelView& p) {
    return p.pixels && p.width > 0 && p.height > 0 && p.size >= uint64_t(p.width) * uint64_t(p.height) * 4;
}

// An icon larger than r gets a negative offset and overhangs on both sides: 24 wide in 20 starts 2
// pixels left of r.x0.
void draw_icon_centred(Canvas& canvas, const PixelView& icon, const Rect& r, Color colour) {
    if (!has_icon(icon)) return;
    canvas.draw_mask(clamp32(int64_t(r.x0) + (int64_t(r.width()) - icon.width) / 2),
                     clamp32(int64_t(r.y0) + (int64_t(r.height()) - icon.height) / 2), icon, colour);
}

}  // namespace

// The largest centred rectangle of the given proportions. A 200 x 100 picture in a 100 x 100 rect
// gets w = min(100, 200) = 100 and h = min(100, 50) = 50, and starts 25 down. Empty or
// non-positive input gives rect back as it came.
Rect fit_aspect(const Rect& rect, int32_t width, int32_t height) {
    if (rect.empty() || width <= 0 || height <= 0) return rect;
    const int64_t rw = int64_t(rect.x1) - rect.x0, rh = int64_t(rect.y1) - rect.y0;
    // Multiplying before dividing keeps precision, but the division truncates: a 1 x 1000 picture
    // in 100 x 100 gets a width of 0.
    const int64_t w = std::min(rw, int64_t(width) * rh / height);
    const int64_t h = std::min(rh, rw * height / width);
    const int64_t x = rect.x0 + (rw - w) / 2, y = rect.y0 + (rh - h) / 2;
    return Rect{clamp32(x), clamp32(y), clamp32(x + w), clamp32(y + h)};
}

// Figure

int32_t Figure::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : theme_.row_height;
}

// A usable picture ends the paint early, so the well and caption are only its substitute, and the
// bands beside a letterboxed picture stay as they were.
void Figure::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput& output) const {
    if (rect.empty()) return;
    ClipScope clip(canvas, rect);
    if (has_picture(picture)) {
        const float square[4] = {0, 0, 0, 0};
        canvas.draw_picture(fit_aspect(rect, picture.width, picture.height), picture, 1.0f, square);
        return;
    }
    canvas.fill_rect(rect, float(theme_.radius), theme_.well);
    if (!caption.empty()) add_text_run(output, canvas, rect, caption, 0, 1, theme_.text_disabled, 0);
}

// Progress

int32_t Progress::height(const Theme& theme_, int32_t) const {
    return fixed_height > 0 ? fixed_height : theme_.row_height;
}

// progress_radius serves as the bar's thickness, centred on the rect: 10..30 with 6 gives 17..23.
// paint() halves it for the corner radius.
Rect Progress::bar(const Theme& theme_) const {
    const int32_t h = theme_.progress_radius;
    const int64_t top = (int64_t(rect.y0) + rect.y1) / 2 - h / 2;
    return Rect{rect.x0, clamp32(top), rect.x1, clamp32(top + h)};
}

Rect Progress::filled(const Theme& theme_) const {
    const Rect b = bar(theme_);
    const int64_t w = int64_t(b.x1) - b.x0;
    if (w <= 0) return Rect{b.x0, b.y0, b.x0, b.y1};
    // Fractions are clamped before scaling, so NaN and infinities stay in the bar.
    auto at = [&](double f) {
        // std::clamp would hand a NaN through, as its comparisons are all false, hence the
        // separate test.
        const double t = std::isnan(f) ? 0.0 : std::clamp(f, 0.0, 1.0);
        return clamp32(b.x0 + std::llround(double(w) * t));
    };
    if (!indeterminate) return Rect{b.x0, b.y0, at(fraction), b.y1};
    // The moving segment is 0.3 of the bar wide and starts from -0.3 up to 1.0 over 1100 clock
    // units, so it slides in on the left and out on the right. At clock 550 the phase is 0.5 and
    // the segment covers 0.35 to 0.65; at() trims what hangs over.
    const double phase = double(clock % 1100) / 1100.0;
    const double start = phase * 1.3 - 0.3;
    return Rect{at(start), b.y0, at(start + 0.3), b.y1};
}

void Progress::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput&) const {
    const Rect b = bar(theme_);
    const float radius = float(theme_.progress_radius) * 0.5f;
    canvas.fill_rect(b, radius, theme_.progress_track);
    const Rect f = filled(theme_);
    if (!f.empty()) canvas.fill_rect(f, radius, fill);
}

// Separator

void Separator::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput&) const {
    const int32_t m = int32_t((int64_t(rect.y0) + rect.y1) / 2);
    canvas.fill_rect(Rect{rect.x0, m, rect.x1, clamp32(int64_t(m) + 1)}, 0, theme_.divider);
}

// StatRow

int32_t StatRow::name_column(int32_t width) const { return std::min(name_width, std::max(0, width / 2)); }

// h0 covers the first line and further ones add prose_line, so three lines give h0 + 2 *
// prose_line. The wrap width has to match the one in paint(), or the row is measured for another
// number of lines.
int32_t StatRow::height(const Theme& theme_, int32_t width) const {
    const int32_t h0 = fixed_height > 0 ? fixed_height : theme_.row_height;
    if (!wrap_value) return h0;
    const size_t lines = wrap_words(theme_, value, 1, clamp32(int64_t(width) - name_column(width))).size();
    // Also keeps lines - 1 below from wrapping round, as size_t is unsigned.
    if (lines == 0) return h0;
    return clamp32(int64_t(h0) + int64_t(theme_.prose_line) * int64_t(lines - 1));
}

void StatRow::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput& output) const {
    const int32_t h0 = fixed_height > 0 ? fixed_height : theme_.row_height;
    const int32_t split = clamp32(int64_t(rect.x0) + name_column(rect.width()));
    // In a wrapped row the name is confined to the top h0 pixels, level with the first line of the
    // value.
    const int32_t n = wrap_value && rect.height() >= h0 ? h0 : rect.height();
    if (!name.empty()) {
        const Rect cell{rect.x0, rect.y0, split, clamp32(int64_t(rect.y0) + n)};
        ClipScope clip(canvas, cell);
        add_text_run(output, canvas, cell, name, 0, 0, theme_.text_muted, 0);
    }
    if (value.empty()) return;
    const Rect cell{split, rect.y0, rect.x1, rect.y1};
    ClipScope clip(canvas, cell);
    if (!wrap_value) {
        add_text_run(output, canvas, cell, value, 1, 2, theme_.text, 0);
        return;
    }
    // The first line is centred in the top row height: h0 = 28 and prose_line = 16 start it 6
    // pixels down.
    int64_t y = rect.y0 + (int64_t(std::min(rect.height(), h0)) - theme_.prose_line) / 2;
    for (const auto& line : wrap_words(theme_, value, 1, rect.x1 - split)) {
        if (y >= rect.y1) break;  // lines below the rectangle are clipped away anyway
        add_text_run(output, canvas, Rect{split, clamp32(y), rect.x1, clamp32(y + theme_.prose_line)}, line, 1, 2,
                     theme_.text, 0);
        y += theme_.prose_line;
    }
}

// Tile

int32_t Tile::height(const Theme&, int32_t width) const { return fixed_height > 0 ? fixed_height : width; }

// Paints from back to front: ring, picture or background, badge, thin border, mark. The border has
// to follow the picture to lie over its edge.
void Tile::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const int32_t i = theme_.outline_width;
    const Rect inner = shrink(rect, i);
    // Taking the ring's width off the radius keeps the inner curve parallel to the ring, e.g. 8 -
    // 2 = 6.
    const float r_in = float(std::max(0, theme_.radius - i));
    const float inner_radii[4] = {r_in, r_in, r_in, r_in};
    const bool live = is_live(*this, state);
    // Id 0 means no identity, so such a tile isn't selected when state.selected is 0 too.
    const bool selected = id != 0 && id == state.selected;
    const ControlState s = control_state(*this, state);
    const bool hot = live && (s == ControlState::Hovered || s == ControlState::Pressed);

    float radii[4];
    corner_radii(theme_, radii);
    if (selected)
        canvas.stroke_rect_corners(rect, radii, float(i), greyed(theme_.selection, live));
    else if (hot)
        canvas.stroke_rect_corners(rect, radii, float(i), theme_.swatch_border);

    const bool with_picture = has_picture(picture);
    if (with_picture) {
        float opacity = selected ? 1.0f : hot ? theme_.tile_ratio_b : theme_.tile_ratio_a;
        if (!live) opacity *= 0.35f;
        canvas.draw_picture(fit_aspect(inner, picture.width, picture.height), picture, opacity, inner_radii);
    } else {
        BackgroundStyle bg;
        std::copy(inner_radii, inner_radii + 4, bg.radii);
        bg.framed = true;
        paint_control_background(canvas, theme_, inner, s, bg);
        // An icon takes precedence over a caption; with neither, only the background shows.
        if (has_icon(icon)) {
            draw_icon_centred(canvas, icon, inner, icon_colour(theme_, live, selected, hot));
        } else if (!caption.empty()) {
            const Color c = !live ? theme_.text_disabled : selected ? theme_.text : theme_.text_muted;
            add_text_run(output, canvas, inner, caption, 0, 1, c, extra);
        }
    }

    if (has_icon(badge)) {
        const int64_t p = theme_.tile_badge_inset, m = theme_.tile_badge_margin;
        // The inset and margin must fit on both sides of the badge: 12 pixels with inset 4 and
        // margin 2 need 12 + 2 * 6 = 24 each way, else it is left out.
        if (int64_t(inner.width()) >= badge.width + 2 * (p + m) && int64_t(inner.height()) >= badge.height + 2 * (p + m)) {
            const int64_t bx = inner.x0 + p, by = inner.y1 - p - badge.height;
            // Over a picture the badge gets a shaded plate reaching m pixels past it on all sides.
            if (with_picture)
                canvas.fill_rect(Rect{clamp32(bx - m), clamp32(by - m), clamp32(bx + badge.width + m),
                                      clamp32(inner.y1 - p + m)},
                                 float(theme_.tile_badge_radius), faded(theme_.tile_shade, live));
            canvas.draw_mask(clamp32(bx), clamp32(by), badge, icon_colour(theme_, live, selected, hot));
        }
    }

    canvas.stroke_rect_corners(inner, inner_radii, 1.0f,
                               faded(hot ? theme_.control_border_hover : theme_.card_border, live));

    // A dot on the bottom edge of the inner rect, left out when the tile is also the selected one.
    // Over a picture a disc one pixel larger goes underneath as its outline.
    if (id != 0 && id == state.marked && id != state.selected) {
        const int32_t cx = int32_t((int64_t(rect.x0) + rect.x1) / 2);
        const int32_t cy = clamp32(int64_t(rect.y1) - i);
        if (with_picture) canvas.fill_circle(cx, cy, float(theme_.mark_radius) + 1.0f, faded(theme_.tile_shade, live));
        canvas.fill_circle(cx, cy, float(theme_.mark_radius), faded(theme_.soft_mark, live));
    }
}

// Swatch

int32_t Swatch::height(const Theme& theme_, int32_t width) const {
    if (fixed_height > 0) return fixed_height;
    return width > 0 ? width : theme_.row_height;
}

// Weighs the channels by how bright they look: pure green gives 0.7152 and pure blue 0.0722. With
// a swatch_ratio of 0.5, say, only the green one takes brown_dark. The swatch's alpha plays no
// part.
Color Swatch::caption_colour(const Theme& theme_) const {
    const float luminance = (0.2126f * colour.r + 0.7152f * colour.g + 0.0722f * colour.b) / 255.0f;
    return luminance > theme_.swatch_ratio ? theme_.brown_dark : theme_.text_alt;
}

void Swatch::paint(Canvas& canvas, const Theme& theme_, const PaintState& state, PaintOutput& output) const {
    const int32_t i = theme_.outline_width;
    const Rect inner = shrink(rect, i);
    const float r = float(theme_.swatch_radius);
    const bool live = is_live(*this, state);
    const bool selected = id != 0 && id == state.selected;
    const ControlState s = control_state(*this, state);
    const bool hot = live && (s == ControlState::Hovered || s == ControlState::Pressed);
    if (selected)
        canvas.stroke_rect(rect, r, float(i), faded(theme_.selection, live));
    else if (hot)
        canvas.stroke_rect(rect, r, float(i), theme_.swatch_border);
    canvas.fill_rect(inner, r, faded(colour, live));
    const Color border = s == ControlState::Pressed   ? theme_.control_border_hover
                         : s == ControlState::Hovered ? theme_.control_border
                                                      : theme_.card_border;
    canvas.stroke_rect(inner, r, 1.0f, faded(border, live));
    if (!caption.empty()) add_text_run(output, canvas, inner, caption, 0, 1, faded(caption_colour(theme_), live), 0);
}

// Histogram

void Histogram::paint(Canvas& canvas, const Theme& theme_, const PaintState&, PaintOutput&) const {
    if (bins.empty() || rect.empty()) return;
    ClipScope clip(canvas, rect);
    canvas.fill_rect(rect, float(theme_.radius), theme_.well);
    const uint32_t most = *std::max_element(bins.begin(), bins.end());
    // With nothing counted the plain well is the whole picture; the markers are skipped too.
    if (most == 0) return;
    // The 1 added gives a count of 1 a positive height and the largest bin the full one. With most
    // = 999, a bin of 9 gets log 10 / log 1000, a third of h.
    const double L = std::log(double(most) + 1);
    const double n = double(bins.size());
    const double bw = (double(rect.x1) - rect.x0) / n;
    const double h = double(rect.y1) - rect.y0;
    for (size_t i = 0; i < bins.size(); ++i) {
        const uint32_t v = bins[i];
        if (v == 0) continue;
        const int32_t hb = std::max(1, saturate_to_int(h * std::log(double(v) + 1) / L + 0.5));
        const int64_t x0 = int64_t(rect.x0) + saturate_to_int(double(i) * bw);
        // Bars stop one pixel short of the next to leave a gap, but stay a pixel wide: 100 pixels
        // over 10 bins give 0..9, 10..19 and so on.
        const int64_t x1 = std::max<int64_t>(x0 + 1, int64_t(rect.x0) + saturate_to_int(double(i + 1) * bw) - 1);
        const Color c = i < bar_colours.size() ? bar_colours[i] : theme_.accent;
        canvas.fill_rect(Rect{clamp32(x0), clamp32(int64_t(rect.y1) - hb), clamp32(x1), rect.y1}, 1.0f, c);
    }
    auto marker = [&](float m, Color c) {
        // Markers are placed in bin units from 0 to n. The negated test drops NaN as well as
        // negative values.
        if (!(m >= 0) || double(m) > n) return;
        const float x = float(double(rect.x0) + double(m) * bw);
        canvas.line(x, float(rect.y0), x, float(rect.y1), 1.0f, c);
    };
    marker(marker_a, theme_.text_disabled);
    marker(marker_b, theme_.error);
}

}  // namespace tarnwick::ui
