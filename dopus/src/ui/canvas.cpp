/*
 * Paints antialiased shapes, masks and pictures into a four-byte-per-pixel buffer, or records them
 * for later. The drawing methods pack their arguments and the current clip into a DrawCommand,
 * which is either appended to a DrawList or handed at once to raster(). replay() sends a recorded
 * list through the same raster(), so both routes share one set of formulas. Most shapes are worked
 * out as a signed distance from the pixel centre to an edge, turned into coverage and mixed in by
 * blend(). Text measuring and the text fit check rest on hooks and a margin held in globals, to be
 * set beforehand.
 */
#include "ui/canvas.h"

#include "ui/pictures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tarnwick::ui {

namespace {

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Turns a signed distance in pixels, negative inside, into coverage along a ramp one pixel wide
// centred on the edge: -0.5 gives 1, 0 gives 0.5 and 0.5 gives 0.
float coverage_of(float d) { return clampf(0.5f - d, 0.0f, 1.0f); }

uint8_t mix(uint8_t old, uint8_t now, float a) { return blend_byte(old, now, a); }

// The value saturates to the int32_t range but is returned as 64 bits, so callers can add margins
// to it without overflow.
int64_t ceil_to_int(double v) { return saturate_to_int(std::ceil(v)); }
int64_t floor_to_int(double v) { return saturate_to_int(std::floor(v)); }

TextMeasure g_measure = nullptr;
int32_t g_margin = 0;
TextRunHook g_fit_hook;

}  // namespace

Rect intersect(const Rect& a, const Rect& b) {
    // Inputs that don't overlap give an inverted rectangle, not a zeroed one: 0..10 with 20..30
    // yields x0 = 20 and x1 = 10.
    return Rect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

uint8_t blend_byte(uint8_t old, uint8_t now, float a) {
    // Only NaN differs from itself. It would pass through the clamp below and make the cast to an
    // integer undefined.
    if (!(a == a)) return 0;
    // As an 8-bit target's blender does it: the factor held as a byte, each
    // of the two products rounded to a byte, then summed. The Direct3D 11
    // renderer's frames are blended this way, so the two painters agree to
    // the level; the result is within a level and a half of the exact mix
    // (half from the factor's byte, one from the two roundings). The two
    // rounded products of factors that sum to 255 never pass 255.
    const uint32_t k = uint32_t(std::clamp(double(a), 0.0, 1.0) * 255.0 + 0.5);
    // For old 200, now 100 and a = 0.5, k is 128: kept is 25527 / 255 = 100, added is 12927 / 255
    // = 50, and the result is 150.
    const uint32_t kept = (uint32_t(old) * (255 - k) + 127) / 255, added = (uint32_t(now) * k + 127) / 255;
    return uint8_t(kept + added);
}

int32_t saturate_to_int(double v) {
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast, because converting an out-of-range double to int32_t
    // is undefined. Values in range are cut toward zero, so callers apply ceil, floor or round
    // first.
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

int32_t round_to_int(double v) { return saturate_to_int(std::round(v)); }

bool PixelView::valid_mask() const {
    // The sides are tested before they are multiplied, so a negative one can't become a huge
    // unsigned number. A mask has one byte per pixel; a picture has four.
    return pixels && width >= 1 && height >= 1 && size >= uint64_t(width) * uint64_t(height);
}

bool PixelView::valid_picture() const {
    return pixels && width >= 1 && height >= 1 && size >= uint64_t(width) * uint64_t(height) * 4;
}

// The size is derived, not passed in: the caller's buffer must hold width * height * 4 bytes with
// no padding between rows. The origin is the canvas coordinate of the buffer's first pixel.
Canvas Canvas::over(uint8_t* pixels, int32_t width, int32_t height, int32_t origin_x, int32_t origin_y) {
    Canvas c;
    c.pixels = pixels;
    c.width = std::max(width, 0);
    c.height = std::max(height, 0);
    c.size = uint64_t(c.width) * uint64_t(c.height) * 4;
    c.origin_x = origin_x;
    c.origin_y = origin_y;
    return c;
}

// The list is borrowed and must outlive the recording. Width and origin matter here although
// nothing is painted, because fill_gradient() uses them to choose the columns whose colours it
// stores.
Canvas Canvas::recording(DrawList* list, int32_t width, int32_t height, int32_t origin_x, int32_t origin_y) {
    Canvas c;
    c.draw_list = list;
    c.width = std::max(width, 0);
    c.height = std::max(height, 0);
    c.origin_x = origin_x;
    c.origin_y = origin_y;
    return c;
}

DrawCommand Canvas::command(DrawKind kind) const {
    DrawCommand c;
    c.kind = uint8_t(kind);
    // The clip is stored with each command, since the canvas clip may have changed by the time the
    // list is replayed.
    c.clip = clip;
    return c;
}

bool Canvas::scan_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Rect& out) const {
    // Arguments are inclusive-exclusive pixel bounds, already saturated.
    // Cut to the target and to the clip: a pixel outside the clip is never
    // blended, so a small clip scans only its own pixels.
    const int64_t tx0 = std::max<int64_t>(origin_x, clip.x0), ty0 = std::max<int64_t>(origin_y, clip.y0);
    // The sum is made in 64 bits because origin plus width can pass INT32_MAX. With origin 10,
    // width 100 and clip 0..50, a request for 5..60 comes out as 10..50.
    const int64_t tx1 = std::min<int64_t>(int64_t(origin_x) + width, clip.x1);
    const int64_t ty1 = std::min<int64_t>(int64_t(origin_y) + height, clip.y1);
    const int64_t bx0 = std::max<int64_t>(x0, tx0), by0 = std::max<int64_t>(y0, ty0);
    const int64_t bx1 = std::min<int64_t>(x1, tx1), by1 = std::min<int64_t>(y1, ty1);
    // On false, out is left as it was, so callers must return without using it.
    if (bx0 >= bx1 || by0 >= by1) return false;
    out = Rect{int32_t(bx0), int32_t(by0), int32_t(bx1), int32_t(by1)};
    return true;
}

// Takes canvas coordinates and checks clip, target and buffer size for each pixel, so callers may
// pass points that lie outside. The negated comparisons also drop a NaN coverage or alpha. Bytes
// are stored blue, green, red, and the fourth is left untouched.
void Canvas::blend(int32_t x, int32_t y, Color color, float coverage) {
    if (!(coverage > 0)) return;
    if (!clip.contains(x, y)) return;
    const int64_t lx = int64_t(x) - origin_x, ly = int64_t(y) - origin_y;
    if (lx < 0 || ly < 0 || lx >= width || ly >= height || !pixels) return;
    const float a = clampf(coverage * color.a, 0.0f, 1.0f);
    if (!(a > 0)) return;
    const uint64_t offset = (uint64_t(ly) * uint64_t(width) + uint64_t(lx)) * 4;
    if (offset + 3 >= size) return;
    // Reached only by blends that passed the checks above, and before the bytes change. The index
    // passed counts pixels, not bytes.
    if (spans) note_blend(*spans, int64_t(offset / 4), color, a);
    uint8_t* p = pixels + offset;
    p[0] = mix(p[0], color.b, a);
    p[1] = mix(p[1], color.g, a);
    p[2] = mix(p[2], color.r, a);
}

namespace {

// Full coverage over pixels x0..x1-1 of row y, which the caller's scan box
// has already cut to the clip and the target: blend()'s result for a
// coverage of 1 with its checks made once for the row.
void blend_row(Canvas& c, int32_t y, int32_t x0, int32_t x1, Color color) {
    const int64_t ly = int64_t(y) - c.origin_y, lx0 = int64_t(x0) - c.origin_x, lx1 = int64_t(x1) - c.origin_x;
    // While spans are being noted, each pixel has to go through blend(), which does the noting. A
    // row that doesn't fit the target or the clip also goes that way, because the fast loop below
    // has no checks of its own.
    if (c.spans || !c.pixels || ly < 0 || ly >= c.height || lx0 < 0 || lx1 > c.width || y < c.clip.y0 ||
        y >= c.clip.y1 || x0 < c.clip.x0 || x1 > c.clip.x1) {
        for (int32_t x = x0; x < x1; ++x) c.blend(x, y, color, 1.0f);
        return;
    }
    const float a = clampf(color.a, 0.0f, 1.0f);
    if (!(a > 0) || lx1 <= lx0) return;
    uint8_t* p = c.pixels + (uint64_t(ly) * uint64_t(c.width) + uint64_t(lx0)) * 4;
    for (int64_t x = lx0; x < lx1; ++x, p += 4) {
        p[0] = mix(p[0], color.b, a);
        p[1] = mix(p[1], color.g, a);
        p[2] = mix(p[2], color.r, a);
    }
}

// Plain corner radii (finite, not negative) and the largest of them.
bool plain_radii(const float radii[4], float& largest) {
    largest = 0;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(radii[i]) || radii[i] < 0) return false;
        largest = std::max(largest, radii[i]);
    }
    return true;
}

// The last pixel of a row whose centre lies at most `reach` from the
// rectangle's centre line x = cx.
int32_t last_within(float cx, float reach) { return int32_t(std::floor(cx + reach - 0.5f)); }

}  // namespace

float rounded_rect_distance(float px, float py, const Rect& r, const float radii[4]) {
    const float cx = (float(r.x0) + float(r.x1)) / 2, cy = (float(r.y0) + float(r.y1)) / 2;
    const float hw = (float(r.x1) - float(r.x0)) / 2, hh = (float(r.y1) - float(r.y0)) / 2;
    float radius;
    if (py < cy)
        radius = px < cx ? radii[0] : radii[1];
    else
        radius = px < cx ? radii[3] : radii[2];
    const float rr = std::min({radius, hw, hh});
    const float qx = std::fabs(px - cx) - (hw - rr), qy = std::fabs(py - cy) - (hh - rr);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - rr;
}

float rounded_rect_coverage(float px, float py, const Rect& r, float radius) {
    const float radii[4] = {radius, radius, radius, radius};
    return coverage_of(rounded_rect_distance(px, py, r, radii));
}

// Paints one command under the canvas's own clip, not the command's, so replay() must install
// c.clip first. A Gradient needs either the ramp (replay) or the colour function (immediate
// drawing); the other kinds use neither.
void Canvas::raster(const DrawCommand& c, const std::vector<Color>* ramp, const ColorFunction* colour) {
    const auto kind = DrawKind(c.kind);
    Rect box;
    auto rect_box = [&](float grow) {
        // One pixel beyond the rounded growth leaves room for the soft edge. The bounds are
        // computed in 64 bits and saturated, so rectangles near the integer limits don't wrap.
        const int64_t g = int64_t(ceil_to_int(grow)) + 1;
        auto sat = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        return scan_box(sat(c.rect.x0 - g), sat(c.rect.y0 - g), sat(c.rect.x1 + g), sat(c.rect.y1 + g), box);
    };
    auto centre_box = [&](int32_t cx, int32_t cy, int64_t k) {
        auto sat = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        // The box reaches k pixels to both sides of the centre; the extra 1 is there because the
        // upper bounds are exclusive.
        return scan_box(sat(cx - k), sat(cy - k), sat(int64_t(cx) + k + 1), sat(int64_t(cy) + k + 1), box);
    };
    switch (kind) {
    case DrawKind::Fill: {
        if (c.rect.empty() || !rect_box(1)) return;
        // A pixel whose centre lies 1.5 px or more inside every edge and
        // outside the corner squares is at a distance of -1.5 or less, so
        // fully covered: its distance is not worked out.
        bool plain = true;
        float rmax = 0;
        for (float r : c.radii) {
            if (!std::isfinite(r) || r < 0) plain = false;
            else rmax = std::max(rmax, r);
        }
        const float cx = (float(c.rect.x0) + float(c.rect.x1)) / 2, cy = (float(c.rect.y0) + float(c.rect.y1)) / 2;
        const float hw = (float(c.rect.x1) - float(c.rect.x0)) / 2, hh = (float(c.rect.y1) - float(c.rect.y0)) / 2;
        for (int32_t y = box.y0; y < box.y1; ++y) {
            const float ay = std::fabs(y + 0.5f - cy);
            const bool row_inside = plain && ay <= hh - 1.5f;
            const bool row_straight = ay <= hh - rmax;
            // For a 20 by 20 rectangle at the origin with radius 4, row 10 clears the corners and
            // is inside for x = 1..18. Row 2 passes through the corner squares, so only x = 4..15
            // qualifies.
            auto inside = [&](int32_t x) {
                const float ax = std::fabs(x + 0.5f - cx);
                return row_inside && ax <= hw - 1.5f && (row_straight || ax <= hw - rmax);
            };
            for (int32_t x = box.x0; x < box.x1; ++x) {
                if (inside(x)) {
                    // The fully covered pixels of a row are one run.
                    int32_t end = x + 1;
                    while (end < box.x1 && inside(end)) ++end;
                    blend_row(*this, y, x, end, c.color);
                    // The loop's own increment then moves on to end, the first pixel not yet
                    // painted.
                    x = end - 1;
                } else {
                    blend(x, y, c.color, coverage_of(rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, c.radii)));
                }
            }
        }
        return;
    }
    case DrawKind::Gradient: {
        if (c.rect.empty() || !rect_box(1)) return;
        // The sum is made in 64 bits so that a large ramp_first can't wrap past the test. A count
        // of 0 has to stop here, as it would give the clamp below an upper bound of -1.
        if (ramp && (c.ramp_count == 0 || uint64_t(c.ramp_first) + c.ramp_count > ramp->size())) return;
        const float radii[4] = {c.size, c.size, c.size, c.size};
        const float span = float(c.rect.x1 - c.rect.x0);
        // Columns form the outer loop because the colour depends on x alone: it is looked up once
        // per column and reused for the rows.
        for (int32_t x = box.x0; x < box.x1; ++x) {
            Color col;
            if (ramp) {
                // Columns outside the stored ramp take its first or last colour.
                const int64_t i = std::clamp<int64_t>(int64_t(x) - c.ramp_x, 0, int64_t(c.ramp_count) - 1);
                col = (*ramp)[c.ramp_first + size_t(i)];
            } else {
                // Sampled at pixel centres: a rectangle over x = 10..14 asks for 0.125, 0.375,
                // 0.625 and 0.875. Columns in the grown margin clamp to 0 or 1.
                col = (*colour)(clampf((float(x) - float(c.rect.x0) + 0.5f) / span, 0.0f, 1.0f));
            }
            for (int32_t y = box.y0; y < box.y1; ++y)
                blend(x, y, col, coverage_of(rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, radii)));
        }
        return;
    }
    case DrawKind::Stroke: {
        if (c.rect.empty() || !rect_box(c.width + 1)) return;
        // A pixel deeper inside than the line's half width plus 1.5 px, past
        // the corners, gets no coverage (its distance is the nearer edge's):
        // each row's inner run is stepped over.
        float rmax = 0;
        const bool plain = plain_radii(c.radii, rmax) && std::isfinite(c.width) && c.width >= 0;
        const float m = std::max(rmax, c.width / 2 + 1.5f);
        const float cx = (float(c.rect.x0) + float(c.rect.x1)) / 2, cy = (float(c.rect.y0) + float(c.rect.y1)) / 2;
        const float hw = (float(c.rect.x1) - float(c.rect.x0)) / 2, hh = (float(c.rect.y1) - float(c.rect.y0)) / 2;
        for (int32_t y = box.y0; y < box.y1; ++y) {
            const bool row_inner = plain && std::fabs(y + 0.5f - cy) <= hh - m && hw - m > 0;
            const int32_t skip_to = row_inner ? last_within(cx, hw - m) : 0;
            for (int32_t x = box.x0; x < box.x1; ++x) {
                if (row_inner && x < skip_to && std::fabs(x + 0.5f - cx) <= hw - m) {
                    // For a 100 wide rectangle with radius 8 and width 2, m is 8 and the inner
                    // reach 42: the scan jumps from x = 8 to 91 and goes on at 92. The test x <
                    // skip_to keeps the jump moving forward.
                    x = skip_to;
                    continue;
                }
                // The absolute value measures from the outline to either side, so the line is
                // centred on the rectangle's edge, half of it outside. With width 2, a pixel
                // centre 1 px from the edge gets half coverage.
                const float d = std::fabs(rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, c.radii)) - c.width / 2;
                blend(x, y, c.color, coverage_of(d));
            }
        }
        return;
    }
    case DrawKind::Circle:
    case DrawKind::Ring: {
        // The centre is a pixel corner, not a pixel centre: columns cx - 1 and cx both have their
        // centres 0.5 from it, which keeps the circle symmetric.
        const int32_t cx = saturate_to_int(c.a), cy = saturate_to_int(c.b);
        const bool ring = kind == DrawKind::Ring;
        if (!centre_box(cx, cy, ceil_to_int(ring ? c.size + c.width : c.size) + 2)) return;
        for (int32_t y = box.y0; y < box.y1; ++y)
            for (int32_t x = box.x0; x < box.x1; ++x) {
                const float dist = std::hypot(x + 0.5f - float(cx), y + 0.5f - float(cy)) - c.size;
                blend(x, y, c.color, coverage_of(ring ? std::fabs(dist) - c.width / 2 : dist));
            }
        return;
    }
    case DrawKind::Line: {
        // Written as a negated comparison so that a NaN width is refused along with zero and
        // negative ones.
        if (!(c.width / 2 > 0)) return;
        const int64_t k = ceil_to_int(c.width / 2) + 2;
        const int64_t bx0 = floor_to_int(std::min(c.a, c.c)) - k, bx1 = ceil_to_int(std::max(c.a, c.c)) + k;
        const int64_t by0 = floor_to_int(std::min(c.b, c.d)) - k, by1 = ceil_to_int(std::max(c.b, c.d)) + k;
        auto sat = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        if (!scan_box(sat(bx0), sat(by0), sat(bx1 + 1), sat(by1 + 1), box)) return;
        const float ex = c.c - c.a, ey = c.d - c.b, l2 = ex * ex + ey * ey;
        for (int32_t y = box.y0; y < box.y1; ++y)
            for (int32_t x = box.x0; x < box.x1; ++x) {
                const float px = x + 0.5f - c.a, py = y + 0.5f - c.b;
                float d;
                if (l2 > 0) {
                    // The nearest point on the segment; clamping t gives the line round ends. For
                    // a line from (0, 0) to (10, 0) of width 4, the point (12, 0) has t = 1.2, cut
                    // to 1, and lies 2 - 2 = 0 from the edge. A segment of zero length is drawn as
                    // a dot instead.
                    const float t = clampf((px * ex + py * ey) / l2, 0.0f, 1.0f);
                    d = std::hypot(px - t * ex, py - t * ey) - c.width / 2;
                } else {
                    d = std::hypot(px, py) - c.width / 2;
                }
                blend(x, y, c.color, coverage_of(d));
            }
        return;
    }
    case DrawKind::EllipseRing: {
        if (!(c.rx > 0) || !(c.ry > 0)) return;
        const float len = std::hypot(c.c, c.d);
        if (!(len > 0)) return;
        // Only the direction of (c, d) counts, not its length: rx is measured along it and ry
        // across it.
        const float dx = c.c / len, dy = c.d / len;
        if (!centre_box(saturate_to_int(c.a), saturate_to_int(c.b), ceil_to_int(c.rx + c.width) + 2)) return;
        for (int32_t y = box.y0; y < box.y1; ++y)
            for (int32_t x = box.x0; x < box.x1; ++x) {
                const float px = x + 0.5f - c.a, py = y + 0.5f - c.b;
                const float u = (px * dx + py * dy) / c.rx, v = (py * dx - px * dy) / c.ry;
                const float h = std::sqrt(u * u + v * v);
                // At the exact centre the gradient below would divide by zero.
                if (!(h > 0)) continue;
                const float gu = u / (h * c.rx), gv = v / (h * c.ry);
                // h is 1 on the ellipse, and k is the length of its gradient, so (h - 1) / k
                // approximates the distance in pixels. With rx = 10, a point 11 along the axis has
                // h = 1.1 and k = 0.1, which gives 1 px.
                const float k = std::sqrt(gu * gu + gv * gv);
                if (!(k > 0)) continue;
                blend(x, y, c.color, coverage_of(std::fabs((h - 1) / k) - c.width / 2));
            }
        return;
    }
    case DrawKind::Shadow: {
        if (c.rect.empty() || !(c.blur > 0) || !rect_box(c.blur + 1)) return;
        const float radii[4] = {c.size, c.size, c.size, c.size};
        // The shape's own inside (1 px in from the straight edges, past the
        // corners) casts nothing there: each row's inner run is stepped over.
        float rmax = 0;
        const bool plain = plain_radii(radii, rmax);
        const float m = rmax + 1;
        const float cx = (float(c.rect.x0) + float(c.rect.x1)) / 2, cy = (float(c.rect.y0) + float(c.rect.y1)) / 2;
        const float hw = (float(c.rect.x1) - float(c.rect.x0)) / 2, hh = (float(c.rect.y1) - float(c.rect.y0)) / 2;
        for (int32_t y = box.y0; y < box.y1; ++y) {
            const bool row_inner = plain && std::fabs(y + 0.5f - cy) <= hh - m && hw - m > 0;
            const int32_t skip_to = row_inner ? last_within(cx, hw - m) : 0;
            for (int32_t x = box.x0; x < box.x1; ++x) {
                if (row_inner && x < skip_to && std::fabs(x + 0.5f - cx) <= hw - m) {
                    x = skip_to;
                    continue;
                }
                const float d = rounded_rect_distance(x + 0.5f, y + 0.5f, c.rect, radii);
                // Pixels within the shape receive no shadow, so a translucent shape drawn over it
                // isn't darkened from below.
                if (!(d > 0)) continue;
                const float h = clampf(d / c.blur, 0.0f, 1.0f);
                // The fade is quadratic: full strength at the edge, a quarter at half the blur
                // distance, nothing from the blur distance on.
                blend(x, y, c.color, (1 - h) * (1 - h));
            }
        }
        return;
    }
    case DrawKind::Mask: {
        const PixelView m{c.pixels, uint64_t(std::max(c.pixel_width, 0)) * uint64_t(std::max(c.pixel_height, 0)),
                          c.pixel_width, c.pixel_height};
        // The size above is computed from the same two sides, so what this test catches is a null
        // pointer or a side below 1.
        if (!m.valid_mask()) return;
        const int64_t x0 = saturate_to_int(c.a), y0 = saturate_to_int(c.b);
        for (int32_t i = 0; i < m.height; ++i) {
            const int64_t y = y0 + i;
            if (y < INT32_MIN || y > INT32_MAX) continue;
            for (int32_t j = 0; j < m.width; ++j) {
                const int64_t x = x0 + j;
                if (x < INT32_MIN || x > INT32_MAX) continue;
                const uint8_t v = m.pixels[size_t(i) * size_t(m.width) + size_t(j)];
                // The mask byte is coverage, which blend() multiplies by the colour's alpha; zero
                // bytes change nothing and are skipped.
                if (v) blend(int32_t(x), int32_t(y), c.color, float(v) / 255.0f);
            }
        }
        return;
    }
    case DrawKind::Picture: {
        const PixelView p{c.pixels,
                          uint64_t(std::max(c.pixel_width, 0)) * uint64_t(std::max(c.pixel_height, 0)) * 4,
                          c.pixel_width, c.pixel_height};
        if (c.rect.empty() || !p.valid_picture() || !(c.opacity > 0)) return;
        raster_picture(*this, c.rect, p, c.opacity, c.radii);
        return;
    }
    case DrawKind::Diamond: {
        const float cx = c.a, cy = c.b, s = c.size, w = c.width;
        // Four thick lines form the outline of a diamond with half diagonal h. They go through
        // line(), so the canvas must not be recording at this point; emit() and replay() both see
        // to that.
        auto sides = [&](float h, float lw, Color col) {
            line(cx, cy - h, cx + h, cy, lw, col);
            line(cx + h, cy, cx, cy + h, lw, col);
            line(cx, cy + h, cx - h, cy, lw, col);
            line(cx - h, cy, cx, cy - h, lw, col);
        };
        // The outline goes first and the fill covers its inner part. For s = 6 and w = 2 the
        // outline is stroked at 7 with width 8, then the fill at 6 with width 6.
        sides(s + w / 2, s + w, c.color2);
        sides(s, s, c.color);
        // The sides run about 0.71 s from the centre but reach only 0.5 s inward, which would
        // leave a hole in the middle. These two crossing bars close it.
        line(cx - s / 2, cy, cx + s / 2, cy, s, c.color);
        line(cx, cy - s / 2, cx, cy + s / 2, s, c.color);
        return;
    }
    }
}

void Canvas::emit(const DrawCommand& c) {
    if (recording_mode())
        draw_list->commands.push_back(c);
    else
        raster(c, nullptr, nullptr);
}

void Canvas::fill_rect_corners(const Rect& r, const float radii[4], Color color) {
    if (r.empty()) return;
    DrawCommand c = command(DrawKind::Fill);
    c.rect = r;
    std::copy(radii, radii + 4, c.radii);
    c.color = color;
    emit(c);
}

void Canvas::fill_rect(const Rect& r, float radius, Color color) {
    const float radii[4] = {radius, radius, radius, radius};
    fill_rect_corners(r, radii, color);
}

void Canvas::fill_gradient(const Rect& r, float radius, const ColorFunction& colour) {
    if (r.empty() || !colour) return;
    DrawCommand c = command(DrawKind::Gradient);
    c.rect = r;
    c.size = radius;
    // A command has no place for the colour function, so immediate drawing passes it along
    // directly, while recording samples it now and never calls it on replay.
    if (!recording_mode()) {
        raster(c, nullptr, &colour);
        return;
    }
    // One colour per column of the grown rectangle that lies on the target.
    const int64_t first = std::max<int64_t>(int64_t(r.x0) - 2, origin_x);
    const int64_t last = std::min<int64_t>(int64_t(r.x1) + 2, int64_t(origin_x) + width);
    const float span = float(r.x1 - r.x0);
    c.ramp_x = int32_t(std::clamp<int64_t>(first, INT32_MIN, INT32_MAX));
    // Gradients in a list share one ramp vector. An index is stored instead of a pointer because
    // later gradients may make the vector reallocate.
    c.ramp_first = uint32_t(draw_list->ramp.size());
    // A rectangle wholly beside the target gets a count of 0, which raster() skips.
    c.ramp_count = uint32_t(std::max<int64_t>(0, last - first));
    for (int64_t x = first; x < last; ++x)
        draw_list->ramp.push_back(colour(clampf((float(x) - float(r.x0) + 0.5f) / span, 0.0f, 1.0f)));
    draw_list->commands.push_back(c);
}

void Canvas::stroke_rect_corners(const Rect& r, const float radii[4], float width_, Color color) {
    if (r.empty()) return;
    DrawCommand c = command(DrawKind::Stroke);
    c.rect = r;
    std::copy(radii, radii + 4, c.radii);
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::stroke_rect(const Rect& r, float radius, float width_, Color color) {
    const float radii[4] = {radius, radius, radius, radius};
    stroke_rect_corners(r, radii, width_, color);
}

void Canvas::fill_circle(int32_t cx, int32_t cy, float radius, Color color) {
    DrawCommand c = command(DrawKind::Circle);
    c.a = float(cx);
    c.b = float(cy);
    c.size = radius;
    c.color = color;
    emit(c);
}

void Canvas::stroke_circle(int32_t cx, int32_t cy, float radius, float width_, Color color) {
    DrawCommand c = command(DrawKind::Ring);
    c.a = float(cx);
    c.b = float(cy);
    c.size = radius;
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::line(float x0, float y0, float x1, float y1, float width_, Color color) {
    if (!(width_ / 2 > 0)) return;
    DrawCommand c = command(DrawKind::Line);
    c.a = x0;
    c.b = y0;
    c.c = x1;
    c.d = y1;
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::stroke_ellipse(float cx, float cy, float dir_x, float dir_y, float rx, float ry, float width_,
                            Color color) {
    if (!(rx > 0) || !(ry > 0)) return;
    DrawCommand c = command(DrawKind::EllipseRing);
    c.a = cx;
    c.b = cy;
    c.c = dir_x;
    c.d = dir_y;
    c.rx = rx;
    c.ry = ry;
    c.width = width_;
    c.color = color;
    emit(c);
}

void Canvas::shadow(const Rect& r, float radius, float blur, Color color) {
    if (r.empty() || !(blur > 0)) return;
    DrawCommand c = command(DrawKind::Shadow);
    c.rect = r;
    c.size = radius;
    c.blur = blur;
    c.color = color;
    emit(c);
}

void Canvas::draw_mask(int32_t x, int32_t y, PixelView mask, Color color) {
    if (!mask.valid_mask()) return;
    DrawCommand c = command(DrawKind::Mask);
    c.a = float(x);
    c.b = float(y);
    // Only the pointer is kept: when recording, the mask's pixels must stay valid and unchanged
    // until the last replay. The same goes for draw_picture().
    c.pixels = mask.pixels;
    c.pixel_width = mask.width;
    c.pixel_height = mask.height;
    c.color = color;
    emit(c);
}

void Canvas::draw_picture(const Rect& r, PixelView picture, float opacity, const float radii[4]) {
    if (r.empty() || !picture.valid_picture() || !(opacity > 0)) return;
    DrawCommand c = command(DrawKind::Picture);
    c.rect = r;
    c.opacity = opacity;
    std::copy(radii, radii + 4, c.radii);
    c.pixels = picture.pixels;
    c.pixel_width = picture.width;
    c.pixel_height = picture.height;
    emit(c);
}

void Canvas::diamond(float cx, float cy, float size_, Color fill, Color outline, float outline_width) {
    DrawCommand c = command(DrawKind::Diamond);
    c.a = cx;
    c.b = cy;
    c.size = size_;
    c.width = outline_width;
    c.color = fill;
    c.color2 = outline;
    emit(c);
}

// Each command's clip replaces the canvas clip instead of being cut to it; the caller's clip is
// put back at the end.
void Canvas::replay(const DrawList& list) {
    const Rect saved_clip = clip;
    // Recording is switched off for the duration. Otherwise the lines of a Diamond would be
    // appended to the canvas's list, possibly the very one being walked here.
    DrawList* saved_list = std::exchange(draw_list, nullptr);
    for (const DrawCommand& c : list.commands) {
        // This check relies on Diamond being the last DrawKind, so a kind added after it would be
        // skipped until the bound is moved.
        if (c.kind > uint8_t(DrawKind::Diamond)) continue;
        clip = c.clip;
        raster(c, c.kind == uint8_t(DrawKind::Gradient) ? &list.ramp : nullptr, nullptr);
    }
    clip = saved_clip;
    draw_list = saved_list;
}

void dashed_border(Canvas& canvas, const Rect& r, int32_t width, Color base, Color dash_colour, int32_t dash,
                   int32_t phase) {
    // The upper limit on dash keeps the period, twice its value, within int32_t.
    if (r.empty() || width <= 0 || dash <= 0 || dash > INT32_MAX / 2) return;
    canvas.stroke_rect(r, 0, float(width), base);
    const int32_t period = 2 * dash;
    // The remainder of a negative phase is negative, so a period is added: dash 4 and phase -3
    // give pos 5, which lies in the gap.
    int32_t pos = (period + phase % period) % period;
    struct Edge {
        int32_t sx, sy, dx, dy, length;
    };
    // The edges are walked as one loop from (x0, y0) back to it, and pos carries over from edge to
    // edge, so the pattern bends around the corners.
    const Edge edges[4] = {{r.x0, r.y0, 1, 0, r.x1 - r.x0},
                           {r.x1, r.y0, 0, 1, r.y1 - r.y0},
                           {r.x1, r.y1, -1, 0, r.x1 - r.x0},
                           {r.x0, r.y1, 0, -1, r.y1 - r.y0}};
    for (const Edge& e : edges) {
        for (int32_t o = 0; o < e.length;) {
            // Runs to the end of the current dash or gap, or of the edge if that is nearer. With
            // dash 4 and an edge of 10 starting at pos 0, the last piece is 2 long and the next
            // edge opens with the other 2.
            const int32_t seg = std::min((pos < dash ? dash : period) - pos, e.length - o);
            if (pos < dash) {
                Rect box;
                if (e.dx != 0) {
                    const int32_t a = e.sx + e.dx * o, b = e.sx + e.dx * (o + seg);
                    // Two of the edges run backwards, so the ends are put in order to keep the box
                    // from being empty.
                    box.x0 = std::min(a, b);
                    box.x1 = std::max(a, b);
                    // Integer halving puts the odd pixel on the higher side: width 3 covers sy - 1
                    // to sy + 1.
                    box.y0 = e.sy - width / 2;
                    box.y1 = box.y0 + width;
                } else {
                    const int32_t a = e.sy + e.dy * o, b = e.sy + e.dy * (o + seg);
                    box.y0 = std::min(a, b);
                    box.y1 = std::max(a, b);
                    box.x0 = e.sx - width / 2;
                    box.x1 = box.x0 + width;
                }
                canvas.fill_rect(box, 0, dash_colour);
            }
            o += seg;
            pos = (pos + seg) % period;
        }
    }
}

void set_canvas_text_measure(TextMeasure hook) { g_measure = hook; }
TextMeasure canvas_text_measure() { return g_measure; }
void set_text_margin(int32_t margin) { g_margin = margin; }
int32_t text_margin() { return g_margin; }

int32_t measure_text(uint32_t style, std::u16string_view text, int32_t p, int32_t q) {
    return g_measure ? g_measure(style, text.data(), text.size(), p, q) : 0;
}

int32_t measure_text_padded(uint32_t style, std::u16string_view text, int32_t p, int32_t q) {
    const int32_t w = measure_text(style, text, p, q);
    // The margin is added on both sides, but only to text that has a width: 40 with a margin of 3
    // gives 46, while unmeasurable text stays 0.
    return w > 0 ? w + 2 * g_margin : 0;
}

void set_text_run_hook(TextRunHook hook) { g_fit_hook = std::move(hook); }
// The pointer refers to the global itself, so a later set_text_run_hook() changes what it points
// to.
const TextRunHook* text_run_hook() { return g_fit_hook ? &g_fit_hook : nullptr; }

void check_text_run(const TextRun& run) {
    if (!g_fit_hook || run.raw || run.extra != 0) return;
    if (run.text.empty() || !g_measure) return;
    const int32_t w = measure_text(run.style, run.text);
    if (w <= 0) return;
    const int64_t needed = int64_t(w) + 2 * int64_t(g_margin);
    if (needed <= 0) return;
    // Only the part of the run inside its clip counts. A run over 10..60 clipped to 0..50 has 40
    // available, so text of 36 with a margin of 3 needs 42 and is reported. If the two don't meet,
    // the available width is zero or negative.
    const int64_t left = std::max(run.x0, run.clip.x0), right = std::min(run.x1, run.clip.x1);
    const int64_t available = right - left;
    if (needed > available)
        g_fit_hook(run, int32_t(std::min<int64_t>(needed, INT32_MAX)),
                   int32_t(std::clamp<int64_t>(available, INT32_MIN, INT32_MAX)), int32_t(left));
}

}  // namespace tarnwick::ui
