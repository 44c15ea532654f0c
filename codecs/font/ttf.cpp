/*
 * Reads a TrueType face held in memory. font_open must succeed first: it fills the FontHandle with
 * table positions, metrics and the chosen cmap subtable, which the other functions use. The handle
 * stores the caller's pointer and not a copy, so the buffer must outlive it. From there cmap_glyph
 * maps a code point to a glyph index, glyph_advance gives its width, and simple_glyph gives its
 * contours. simple_glyph locates the glyph with glyph_range, adds variation deltas from
 * glyph_deltas, applies the transform, and calls itself for the parts of a composite.
 */
#include "font/ttf.h"

#include <cmath>

#include "font/variation.h"

namespace tarnwick::codecs::font {

FontHandle::Table find_table(const FontHandle& f, uint32_t t) {
    auto it = f.tables.find(t);
    return it == f.tables.end() ? FontHandle::Table{} : it->second;
}

bool has_table(const FontHandle& f, uint32_t t) { return f.tables.count(t) != 0; }

// Each check returns at once, so after a false result the handle is only partly filled and must
// not be used for lookups.
bool font_open(FontHandle& f, const uint8_t* data, int64_t length, int64_t directory) {
    const FontBytes b{data, length};
    f.bytes = data;
    f.length = length;
    if (!b.has(directory, 4)) return false;
    const uint32_t version = b.u32(directory);
    if (version != 0x00010000 && version != tag("true")) return false;

    const int64_t count = b.u16(directory + 4);
    for (int64_t i = 0; i < count; ++i) {
        // A 12-byte header precedes the 16-byte records, which hold the tag at 0, the offset at 8
        // and the length at 12. Table offsets count from the start of the buffer, not from the
        // directory.
        const int64_t record = directory + 12 + 16 * i;
        if (!b.has(record, 16)) return false;
        const uint32_t offset = b.u32(record + 8), size = b.u32(record + 12);
        // The sum is taken in 64 bits. In 32 bits an offset of 0xFFFFFFF0 plus a size of 0x20
        // would wrap to 0x10 and pass.
        if (int64_t(offset) + int64_t(size) > length) return false;
        f.tables[b.u32(record)] = {offset, size};
    }
    for (uint32_t required : {tag("head"), tag("maxp"), tag("cmap"), tag("hhea"), tag("hmtx"), tag("loca"), tag("glyf")})
        if (!has_table(f, required)) return false;

    const int64_t head = find_table(f, tag("head")).offset;
    if (!b.has(head + 18, 2) || b.u16(head + 18) == 0) return false;
    f.units_per_em = b.u16(head + 18);
    // Selects between 4-byte and 2-byte loca entries in glyph_range.
    f.long_loca = b.u16(head + 50) == 1;

    f.glyph_count = b.u16(find_table(f, tag("maxp")).offset + 4);

    const int64_t hhea = find_table(f, tag("hhea")).offset;
    f.ascender = b.i16(hhea + 4);
    f.descender = b.i16(hhea + 6);
    f.line_gap = b.i16(hhea + 8);
    // glyph_advance falls back to entry hmetric_count - 1, so a count of 0 would give it a
    // negative index.
    if (!b.has(hhea + 34, 2) || b.u16(hhea + 34) == 0) return false;
    f.hmetric_count = b.u16(hhea + 34);

    if (has_table(f, tag("OS/2"))) {
        const int64_t os2 = find_table(f, tag("OS/2")).offset;
        // True for table versions 2 and up; versions 0 and 1 end before the two height fields.
        if (b.u16(os2) & ~1u) {
            f.cap_height = b.i16(os2 + 88);
            f.x_height = b.i16(os2 + 86);
        }
    }
    // A height of 0 means the face did not supply one. With an ascender of 1000 the estimates are
    // 700 for capitals and 500 for x-height.
    if (f.cap_height == 0) f.cap_height = 0.7f * f.ascender;
    if (f.x_height == 0) f.x_height = 0.5f * f.ascender;

    // The first Unicode subtable of format 12, else the first of format 4.
    const int64_t cmap = find_table(f, tag("cmap")).offset;
    if (!b.has(cmap + 4, 0)) return false;
    const int64_t subtables = b.u16(cmap + 2);
    if (subtables == 0) return false;
    int64_t first4 = -1, first12 = -1;
    // The scan ends at the first usable format 12 subtable, which can map code points above
    // 0xFFFF. Format 4 is only remembered in case no format 12 turns up.
    for (int64_t i = 0; i < subtables && first12 < 0; ++i) {
        const int64_t record = cmap + 4 + 8 * i;
        if (!b.has(record + 4, 4)) continue;
        const uint16_t platform = b.u16(record), encoding = b.u16(record + 2);
        const int64_t at = cmap + int64_t(b.u32(record + 4));
        if (!b.has(at, 2)) continue;
        // Platform 0 is Unicode; on platform 3, encoding 1 covers the basic plane and 10 the full
        // range.
        if (!(platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10)))) continue;
        const uint16_t format = b.u16(at);
        if (format == 12 && first12 < 0) first12 = at;
        if (format == 4 && first4 < 0) first4 = at;
    }
    if (first12 >= 0) {
        // Stored as a position in the whole buffer, so cmap_glyph need not look up the cmap table
        // again.
        f.cmap_subtable = first12;
        f.cmap_format = 12;
    } else if (first4 >= 0) {
        f.cmap_subtable = first4;
        f.cmap_format = 4;
    } else {
        return false;
    }
    return true;
}

uint32_t cmap_glyph(const FontHandle& f, uint32_t cp) {
    const FontBytes b = bytes_of(f);
    const int64_t at = f.cmap_subtable;
    if (f.cmap_format == 12) {
        int64_t lo = 0, hi = int64_t(b.u32(at + 12)) - 1;
        // The binary search relies on groups sorted by code point. A group from 0x41 to 0x5A that
        // starts at glyph 36 maps 0x43 to 36 + 2 = 38. With no groups, hi starts at -1 and the
        // result is 0.
        while (lo <= hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            const int64_t group = at + 16 + 12 * mid;
            const uint32_t start = b.u32(group), end = b.u32(group + 4);
            if (cp < start) hi = mid - 1;
            else if (cp > end) lo = mid + 1;
            else return b.u32(group + 8) + (cp - start);
        }
        return 0;
    }
    if (cp >= 0x10000) return 0;
    const int64_t seg_x2 = b.u16(at + 6);
    if (seg_x2 < 2) return 0;
    for (int64_t i = 0; i < seg_x2 / 2; ++i) {
        // Segments are sorted by end code, so the first one whose end reaches cp is the only one
        // that can hold it. If that segment starts after cp, the code point lies in a gap.
        if (b.u16(at + 14 + 2 * i) < cp) continue;
        // The end codes are followed by a 2-byte pad and then by the arrays of starts, deltas and
        // range offsets, each seg_x2 bytes long.
        const uint16_t start = b.u16(at + 16 + seg_x2 + 2 * i);
        const uint16_t delta = b.u16(at + 16 + 2 * seg_x2 + 2 * i);
        const int64_t range_at = at + 16 + 3 * seg_x2 + 2 * i;
        const uint16_t range = b.u16(range_at);
        if (cp < start) return 0;
        // The sum wraps at 16 bits, which is how negative deltas work: 0x41 with delta 0xFFE3
        // gives glyph 36.
        if (range == 0) return uint16_t(cp + delta);
        // The range offset counts from the position of its own word, not from the start of the
        // subtable.
        const uint16_t v = b.u16(range_at + range + 2 * int64_t(cp - start));
        // An entry of 0 means no glyph, so the delta must not be added to it.
        return v == 0 ? 0 : uint16_t(v + delta);
    }
    return 0;
}

uint32_t glyph_advance(const FontHandle& f, uint32_t glyph) {
    // Glyphs past the last full entry share its advance. With 3 entries, glyph 7 uses entry 2.
    const int64_t index = int64_t(glyph) < f.hmetric_count - 1 ? int64_t(glyph) : f.hmetric_count - 1;
    return bytes_of(f).u16(int64_t(find_table(f, tag("hmtx")).offset) + 4 * index);
}

// A glyph's end is the start of the next one, so two neighbouring loca entries are read. Equal
// values are valid and mean a glyph without an outline.
bool glyph_range(const FontHandle& f, int64_t glyph, int64_t& start, int64_t& end) {
    if (glyph < 0 || glyph >= f.glyph_count) return false;
    const FontBytes b = bytes_of(f);
    const FontHandle::Table loca = find_table(f, tag("loca")), glyf = find_table(f, tag("glyf"));
    if (f.long_loca) {
        const int64_t at = int64_t(loca.offset) + 4 * glyph;
        if (!b.has(at, 8)) return false;
        start = b.u32(at);
        end = b.u32(at + 4);
    } else {
        const int64_t at = int64_t(loca.offset) + 2 * glyph;
        if (!b.has(at, 4)) return false;
        // Short entries store half the byte offset: 50 stands for byte 100.
        start = 2 * int64_t(b.u16(at));
        end = 2 * int64_t(b.u16(at + 2));
    }
    // This must come before the table offset is added, while both values are still relative to
    // glyf.
    if (end < start || end > int64_t(glyf.length)) return false;
    start += glyf.offset;
    end += glyf.offset;
    return true;
}

namespace {

struct SimplePoints {
    std::vector<float> x, y;
    std::vector<uint8_t> on;
    std::vector<uint16_t> end_points;
};

// Decodes a simple glyph's end points, flags and coordinates; `at` is the
// end-point array (glyph start + 10), `limit` the glyph's end.
FontResult read_simple_points(const FontBytes& b, int64_t at, int64_t contours, int64_t limit, SimplePoints& out) {
    // A read has to stay within both the glyph's own range and the buffer. Without the first
    // limit, damaged data would run on into the next glyph.
    auto inside = [&](int64_t pos, int64_t n) { return pos >= 0 && pos + n <= limit && b.has(pos, n); };
    if (!inside(at, 2 * contours)) return font_truncated;
    out.end_points.resize(size_t(contours));
    int64_t previous = -1;
    for (int64_t i = 0; i < contours; ++i) {
        const int64_t e = b.u16(at + 2 * i);
        // Equal end points are allowed and describe an empty contour; a decreasing one would make
        // the point ranges overlap.
        if (e < previous) return font_malformed;
        out.end_points[size_t(i)] = uint16_t(e);
        previous = e;
    }
    const int64_t n = contours ? previous + 1 : 0;
    if (n > max_glyph_points) return font_malformed;
    int64_t pos = at + 2 * contours;
    if (!inside(pos, 2)) return font_truncated;
    // Skips the instructions, whose length comes first. A length that leads past the glyph is
    // caught by the next bounds check.
    pos += 2 + b.u16(pos);

    std::vector<uint8_t> flags(static_cast<size_t>(n));
    for (int64_t i = 0; i < n;) {
        if (!inside(pos, 1)) return font_truncated;
        const uint8_t flag = b.u8(pos++);
        flags[size_t(i++)] = flag;
        if (flag & 8) {
            if (!inside(pos, 1)) return font_truncated;
            const int64_t repeat = b.u8(pos++);
            // Checked before the copies are written, because the flags array has exactly n
            // entries. A flag with repeat count 3 covers 4 points in all.
            if (i + repeat > n) return font_malformed;
            for (int64_t r = 0; r < repeat; ++r) flags[size_t(i++)] = flag;
        }
    }
    auto coordinates = [&](std::vector<float>& values, uint8_t short_bit, uint8_t same_bit) {
        values.resize(size_t(n));
        int32_t value = 0;
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t flag = flags[size_t(i)];
            if (flag & short_bit) {
                if (!inside(pos, 1)) return font_truncated;
                const int32_t d = b.u8(pos++);
                // For a one-byte step, the second bit is the sign: a byte of 5 means +5 when it is
                // set and -5 when it is clear. For the other points that bit means the coordinate
                // does not change, and no bytes are read.
                value += (flag & same_bit) ? d : -d;
            } else if (!(flag & same_bit)) {
                if (!inside(pos, 2)) return font_truncated;
                value += b.i16(pos);
                pos += 2;
            }
            values[size_t(i)] = float(value);
        }
        return font_ok;
    };
    // Both calls advance the same position, so x must be decoded before y.
    if (FontResult r = coordinates(out.x, 2, 16); r != font_ok) return r;
    if (FontResult r = coordinates(out.y, 4, 32); r != font_ok) return r;
    out.on.resize(size_t(n));
    for (int64_t i = 0; i < n; ++i) out.on[size_t(i)] = flags[size_t(i)] & 1;
    return font_ok;
}

// The result applies the child first and the parent second. A parent with scale 2 and offset 10
// turns a child offset of 5 into 2 * 5 + 10 = 20.
Transform compose(const Transform& parent, const Transform& child) {
    Transform t;
    t.a = parent.a * child.a + parent.c * child.b;
    t.b = parent.b * child.a + parent.d * child.b;
    t.c = parent.a * child.c + parent.c * child.d;
    t.d = parent.b * child.c + parent.d * child.d;
    t.e = parent.a * child.e + parent.c * child.f + parent.e;
    t.f = parent.b * child.e + parent.d * child.f + parent.f;
    return t;
}

// Size of a component record after its flags and glyph index.
int64_t component_tail(uint16_t flags) {
    // Bit 1 selects two 16-bit arguments over two 8-bit ones; bits 8, 64 and 128 add one, two or
    // four scale values. Flags 1 and 8 together give 4 + 2 = 6 bytes.
    int64_t n = (flags & 1) ? 4 : 2;
    if (flags & 8) n += 2;
    else if (flags & 64) n += 4;
    else if (flags & 128) n += 8;
    return n;
}

}  // namespace

// Contours are appended as they are read, so after an error out may already hold those of earlier
// components.
FontResult simple_glyph(const FontHandle& f, int64_t glyph, const Transform& t, int64_t depth,
                        std::vector<PointContour>& out, int64_t& budget, std::span<const float> coords) {
    if (depth > max_nesting) return font_too_deep;
    int64_t start = 0, end = 0;
    if (!glyph_range(f, glyph, start, end)) return font_malformed;
    if (start == end) return font_ok;
    const FontBytes b = bytes_of(f);
    if (end - start < 2 || !b.has(start, 2)) return font_truncated;
    const int16_t contours = b.i16(start);

    if (contours >= 0) {
        SimplePoints p;
        if (FontResult r = read_simple_points(b, start + 10, contours, end, p); r != font_ok) return r;
        const int64_t n = int64_t(p.x.size());
        budget += n;
        if (budget > max_glyph_points) return font_malformed;
        std::vector<float> dx, dy;
        // Deltas are in the glyph's own units and are therefore added before the transform.
        if (glyph_deltas(f, glyph, n, coords, p.x, p.y, p.end_points, dx, dy)) {
            for (int64_t i = 0; i < n && i < int64_t(dx.size()); ++i) {
                p.x[size_t(i)] += dx[size_t(i)];
                p.y[size_t(i)] += dy[size_t(i)];
            }
        }
        int64_t first = 0;
        for (uint16_t last : p.end_points) {
            // A repeated end point gives no points and adds no contour: with ends 3 and 3, first
            // is already 4 at the second.
            if (int64_t(last) + 1 > first) {
                PointContour c;
                c.reserve(size_t(last + 1 - first));
                for (int64_t i = first; i <= last; ++i) {
                    const float x = p.x[size_t(i)], y = p.y[size_t(i)];
                    c.push_back({t.a * x + t.c * y + t.e, t.b * x + t.d * y + t.f, p.on[size_t(i)]});
                }
                out.push_back(std::move(c));
            }
            first = int64_t(last) + 1;
        }
        return font_ok;
    }

    // A composite: count the components first, for the deltas that move their
    // offsets.
    int64_t components = 0;
    for (int64_t pos = start + 10;;) {
        // Running out of data just ends the count here; the reading pass below reports the error.
        if (!b.has(pos, 4) || pos + 4 > end) break;
        const uint16_t flags = b.u16(pos);
        ++components;
        pos += 4 + component_tail(flags);
        if (!(flags & 32)) break;
    }
    std::vector<float> dx, dy;
    // Each component takes the place of one point, so dx[k] and dy[k] move component k. Without
    // variation both arrays stay empty and the size test below skips the step.
    glyph_deltas(f, glyph, components, coords, {}, {}, {}, dx, dy);

    int64_t pos = start + 10;
    for (int64_t k = 0;; ++k) {
        if (pos + 4 > end || !b.has(pos, 4)) return font_truncated;
        const uint16_t flags = b.u16(pos);
        const uint16_t component = b.u16(pos + 2);
        pos += 4;
        if (pos + component_tail(flags) > end || !b.has(pos, component_tail(flags))) return font_truncated;
        Transform child;
        if (flags & 2) {
            if (flags & 1) {
                child.e = b.i16(pos);
                child.f = b.i16(pos + 2);
            } else {
                child.e = b.i8(pos);
                child.f = b.i8(pos + 1);
            }
        }
        pos += (flags & 1) ? 4 : 2;
        if (k < int64_t(dx.size())) {
            child.e += dx[size_t(k)];
            child.f += dy[size_t(k)];
        }
        // Signed fixed point with 14 fraction bits: 16384 is 1.0 and 24576 is 1.5.
        auto f2dot14 = [&](int64_t at) { return float(b.i16(at)) / 16384.0f; };
        if (flags & 8) {
            child.a = child.d = f2dot14(pos);
            pos += 2;
        } else if (flags & 64) {
            child.a = f2dot14(pos);
            child.d = f2dot14(pos + 2);
            pos += 4;
        } else if (flags & 128) {
            child.a = f2dot14(pos);
            child.b = f2dot14(pos + 2);
            child.c = f2dot14(pos + 4);
            child.d = f2dot14(pos + 6);
            pos += 8;
        }
        // Every component visit counts against the glyph's budget, so that a
        // fan-out of composites that draw nothing still ends quickly.
        if (++budget > max_glyph_points) return font_malformed;
        // The component is mapped into this glyph and then onward through t. Depth grows by one,
        // which stops composites that refer to themselves, while budget and coords carry on
        // unchanged.
        if (FontResult r = simple_glyph(f, component, compose(t, child), depth + 1, out, budget, coords); r != font_ok)
            return r;
        // Bit 32 says another component record follows.
        if (!(flags & 32)) return font_ok;
    }
}

}  // namespace tarnwick::codecs::font
