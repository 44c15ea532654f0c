// The TrueType face: the table directory, the head, hhea, maxp and OS/2
// facts, the cmap subtable choice, advances, and the glyph reader that turns
// one glyph (simple or composite) into point contours in font units.
//
// Every multi-byte field is big-endian, and every read is bounded by the
// whole buffer handed to tf_open, never by the length of the table holding
// it: a field wholly or partly outside the buffer reads as 0.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/font/abi.h"

struct FontHandle {
    const uint8_t* bytes = nullptr;
    int64_t length = 0;
    float units_per_em = 0;
    float ascender = 0;
    float descender = 0;
    float line_gap = 0;
    float cap_height = 0;
    float x_height = 0;
    int64_t glyph_count = 0;
    bool long_loca = false;
    int64_t hmetric_count = 1;
    struct Table {
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    std::map<uint32_t, Table> tables;
    int64_t cmap_subtable = 0;
    int64_t cmap_format = 0;
};

namespace tarnwick::codecs::font {

constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

// Bounded big-endian reads over the face's buffer.
struct FontBytes {
    const uint8_t* data;
    int64_t length;

    bool has(int64_t at, int64_t n) const { return at >= 0 && n <= length && at <= length - n; }
    uint8_t u8(int64_t at) const { return has(at, 1) ? data[at] : 0; }
    int8_t i8(int64_t at) const { return int8_t(u8(at)); }
    uint16_t u16(int64_t at) const { return has(at, 2) ? read_be16(data + at) : 0; }
    int16_t i16(int64_t at) const { return int16_t(u16(at)); }
    uint32_t u32(int64_t at) const { return has(at, 4) ? read_be32(data + at) : 0; }
};

inline FontBytes bytes_of(const FontHandle& f) { return {f.bytes, f.length}; }

// The table's directory entry, or a zero entry (offset 0, length 0) when the
// face has none.
FontHandle::Table find_table(const FontHandle& f, uint32_t tag);
bool has_table(const FontHandle& f, uint32_t tag);

// Fills `f` from the table directory at `directory`; false when a check
// fails (no TrueType outlines, a table past the buffer, a missing required
// table, unitsPerEm or numberOfHMetrics of 0, no usable cmap subtable).
bool font_open(FontHandle& f, const uint8_t* bytes, int64_t length, int64_t directory);

// The cmap glyph of a code point, before substitution; 0 for none.
uint32_t cmap_glyph(const FontHandle& f, uint32_t code_point);

// Advance width in font units.
uint32_t glyph_advance(const FontHandle& f, uint32_t glyph);

// One point of a glyph outline, in font units after all transforms.
struct GlyphPoint {
    float x;
    float y;
    uint8_t on_curve;
};
using PointContour = std::vector<GlyphPoint>;

// Result codes of the glyph reader.
enum FontResult : int64_t {
    font_ok = 0,
    font_truncated = 1,   // the glyph's data runs past the end of the font data
    font_malformed = 4,   // no location, bad end points, or too many points or components
    font_too_deep = 5,    // composites nest deeper than 8 levels
};

// Most points (and composite component visits) read for one top-level glyph.
constexpr int64_t max_glyph_points = 65536;
constexpr int64_t max_nesting = 8;

// (a, b, c, d, e, f) maps (x, y) to (a x + c y + e, b x + d y + f).
struct Transform {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// The glyph's byte range [start, end) inside the buffer; false when the glyph
// has no location.
bool glyph_range(const FontHandle& f, int64_t glyph, int64_t& start, int64_t& end);

// Appends the glyph's contours to `out`. `budget` counts the points and
// component visits of the whole top-level read; `coords` is the variation
// instance (normalised axis coordinates; empty for the default instance).
FontResult simple_glyph(const FontHandle& f, int64_t glyph, const Transform& t, int64_t depth,
                        std::vector<PointContour>& out, int64_t& budget, std::span<const float> coords = {});

}  // namespace tarnwick::codecs::font
