/*
 * Turns one glyph into RGBA bytes and a placement in em units. bake_glyph_index reads the
 * contours, reduces them to a cleaned shape and fits a whole-pixel box around it. The box is held
 * to the size limits before the float field is generated, so an oversized glyph never reaches that
 * work. The field then goes through three corrections and is packed to bytes.
 */
#include "font/bake.h"

#include <cmath>

#include "font/overlap.h"

namespace tarnwick::codecs::font {
namespace {

// Pixel bounds of hostile outlines can pass any integer: they stick at the
// int64 limits instead of wrapping (and are then refused as too large).
int64_t saturate(double v) {
    // Only NaN differs from itself; converting it to an integer would be undefined.
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX / 4;
    if (v <= -9.2e18) return INT64_MIN / 4;
    return int64_t(v);
}

uint8_t to_byte(float v) {
    const double scaled = 255.0 * double(v);
    const double rounded = std::round(scaled);  // halves away from zero
    // Written as a negation so that NaN also gives 0. For scale, 0.5 becomes 127.5 and rounds to
    // 128.
    if (!(rounded > 0)) return 0;
    if (rounded > 255) return 255;
    return uint8_t(rounded);
}

}  // namespace

FontResult glyph_contours(const FontHandle& f, int64_t glyph, std::vector<PointContour>& contours, float& advance,
                          std::span<const float> coords) {
    advance = float(glyph_advance(f, uint32_t(glyph))) / f.units_per_em;
    int64_t budget = 0;
    const FontResult r = simple_glyph(f, glyph, Transform{}, 0, contours, budget, coords);
    if (r != font_ok) contours.clear();
    return r;
}

int64_t bake_glyph_index(const FontHandle& f, int64_t glyph, double size, double range, BakedGlyph& out) {
    out = BakedGlyph{};
    out.glyph = glyph;
    std::vector<PointContour> contours;
    if (FontResult r = glyph_contours(f, glyph, contours, out.advance); r != font_ok) return r;
    const GlyphShape source = shape_from_contours(contours);
    contours.clear();
    GlyphShape shape = remove_overlaps(source, without_spikes(source));
    // A glyph without an outline succeeds with its advance set, zero width and height and no
    // bitmap.
    if (shape.empty()) return bake_ok;

    const Box box = control_box(shape);
    const double scale = size / double(f.units_per_em);
    // Rounds outwards to whole pixels. At size 32 and 1000 units per em, a left edge at 50 with
    // range 6 gives 1.6 - 6 = -4.4, so x0 is -5 and `left` is -5 / 32 = -0.15625.
    const int64_t x0 = saturate(std::floor(scale * box.min.x - range));
    const int64_t y0 = saturate(std::floor(scale * box.min.y - range));
    const int64_t x1 = saturate(std::ceil(range + scale * box.max.x));
    const int64_t y1 = saturate(std::ceil(range + scale * box.max.y));
    const int64_t width = x1 - x0, height = y1 - y0;
    if (width <= 0 || height <= 0) return bake_ok;
    // The side tests come first, so the product cannot overflow.
    if (width > max_bake_side || height > max_bake_side || width * height > max_bake_texels) return bake_too_large;

    color_edges(shape);
    Placement pl;
    pl.scale = scale;
    pl.x0 = double(x0);
    pl.y0 = double(y0);
    pl.range = range;
    pl.width = width;
    pl.height = height;
    Field field;
    generate_mtsdf(shape, pl, field);
    correct_signs(field, shape, pl);
    correct_errors(field, pl);
    correct_artifacts(field, pl);

    out.bitmap.resize(size_t(width * height * 4));
    for (int64_t j = 0; j < height; ++j) {
        // The field's first row is the bottom one, the bitmap's is the top, so rows are copied in
        // reverse.
        const float* row = &field[size_t((height - 1 - j) * width * 4)];
        uint8_t* dst = &out.bitmap[size_t(j * width * 4)];
        for (int64_t k = 0; k < width * 4; ++k) dst[k] = to_byte(row[k]);
    }
    out.width = width;
    out.height = height;
    out.left = float(double(x0) / size);
    out.bottom = float(double(y0) / size);
    out.right = float(double(x1) / size);
    out.top = float(double(y1) / size);
    return bake_ok;
}

}  // namespace tarnwick::codecs::font
