// The glyph bake: outline, spike and overlap removal, placement, edge
// colouring, the distance field, its corrections and the RGBA bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "font/msdf.h"
#include "font/ttf.h"

namespace tarnwick::codecs::font {

struct BakedGlyph {
    int64_t glyph = 0;
    float advance = 0;  // em units
    int64_t width = 0, height = 0;
    float left = 0, bottom = 0, right = 0, top = 0;  // em units
    std::vector<uint8_t> bitmap;                     // R, G, B, A; rows top first
};

// Largest bitmap a bake makes: a side and the texels in all.
constexpr int64_t max_bake_side = 4096;
constexpr int64_t max_bake_texels = 4194304;

enum BakeResult : int64_t {
    bake_ok = 0,
    // 1, 4 and 5 are the glyph reader's codes (FontResult).
    bake_too_large = 64,  // the bitmap would pass max_bake_side or max_bake_texels
};

// The glyph's contours in font units (font_ok, or the reader's code with
// `contours` emptied), and its advance in em units.
FontResult glyph_contours(const FontHandle& f, int64_t glyph, std::vector<PointContour>& contours, float& advance,
                          std::span<const float> coords = {});

// Bakes `glyph` at `size` pixels per em with `range` pixels of distance
// range (both finite and above 0: the caller checks). On a non-zero code only
// glyph and advance are set.
int64_t bake_glyph_index(const FontHandle& f, int64_t glyph, double size, double range, BakedGlyph& out);

}  // namespace tarnwick::codecs::font
