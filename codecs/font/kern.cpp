/*
 * Finds the horizontal adjustment between two glyphs, in font units. gpos_pair gathers the "kern"
 * lookups of GPOS and adds up what pair_value finds in them; the older kern table is searched only
 * when GPOS offers no such lookups. Both routes use binary searches over sorted records read
 * straight from the font bytes, and a pair that is not found gives 0.
 */
#include "font/kern.h"

#include <algorithm>
#include <bit>

#include "font/gsub.h"

namespace tarnwick::codecs::font {
namespace {

// Each set bit in the low byte stands for one 2-byte field: format 5 has two bits, hence 4 bytes.
int64_t value_record_size(uint16_t format) { return 2 * std::popcount(unsigned(format & 0xFF)); }

// Fields are stored in bit order, so the x and y placements, if present, come before the advance:
// with format 7 it lies 4 bytes in, with format 5 it lies 2 bytes in.
int32_t value_x_advance(const FontBytes& b, int64_t at, uint16_t format) {
    if (format & 1) at += 2;
    if (format & 2) at += 2;
    return (format & 4) ? b.i16(at) : 0;
}

// The first subtable of the pair lookup that knows the pair gives its value;
// false when none does.
bool pair_value(const FontBytes& b, int64_t sub, uint32_t left, uint32_t right, int32_t& value) {
    const uint16_t format = b.u16(sub);
    const uint16_t vf1 = b.u16(sub + 4), vf2 = b.u16(sub + 6);
    const int64_t cov = coverage_index(b, sub + b.u16(sub + 2), left);
    if (cov < 0) return false;
    if (format == 1) {
        if (cov >= b.u16(sub + 8)) return false;
        const int64_t set = sub + b.u16(sub + 10 + 2 * cov);
        // A record is the second glyph followed by both value records. The second value is never
        // read, but its size is part of the step between records.
        const int64_t record_size = 2 + value_record_size(vf1) + value_record_size(vf2);
        int64_t lo = 0, hi = int64_t(b.u16(set)) - 1;
        while (lo <= hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            const int64_t record = set + 2 + record_size * mid;
            const uint16_t second = b.u16(record);
            if (right < second) hi = mid - 1;
            else if (right > second) lo = mid + 1;
            else {
                value = value_x_advance(b, record + 2, vf1);
                return true;
            }
        }
        return false;
    }
    if (format == 2) {
        const int64_t c1 = class_of(b, sub + b.u16(sub + 8), left);
        const int64_t c2 = class_of(b, sub + b.u16(sub + 10), right);
        const int64_t count1 = b.u16(sub + 12), count2 = b.u16(sub + 14);
        if (c1 >= count1 || c2 >= count2) return false;
        // The matrix has one row per left class and count2 columns. With count2 = 4, 2-byte cells
        // and classes 2 and 1, the cell is at 16 + (2 * 4 + 1) * 2 = 34.
        const int64_t at = sub + 16 + (c1 * count2 + c2) * (value_record_size(vf1) + value_record_size(vf2));
        value = value_x_advance(b, at, vf1);
        // A cell holding 0 still counts as found, which keeps later subtables of the lookup from
        // being asked.
        return true;
    }
    return false;
}

int32_t kern_table_pair(const FontHandle& f, uint32_t left, uint32_t right) {
    if (!has_table(f, tag("kern"))) return 0;
    const FontBytes b = bytes_of(f);
    int64_t at = find_table(f, tag("kern")).offset;
    const int64_t tables = b.u16(at + 2);
    at += 4;
    for (int64_t t = 0; t < tables; ++t) {
        const uint16_t length = b.u16(at + 2), coverage = b.u16(at + 4);
        // Accepts format 0 (high byte) with the horizontal bit set. The first such subtable
        // decides alone: if the pair is not in it, the result is 0.
        if ((coverage >> 8) == 0 && (coverage & 1)) {
            // Pairs are sorted by left, then right glyph, so both ids are compared as one number:
            // 36 and 57 form 0x00240039.
            const uint32_t key = left << 16 | (right & 0xFFFF);
            int64_t lo = 0, hi = int64_t(b.u16(at + 6)) - 1;
            while (lo <= hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                const int64_t pair = at + 14 + 6 * mid;
                const uint32_t k = b.u32(pair);
                if (key < k) hi = mid - 1;
                else if (key > k) lo = mid + 1;
                else return b.i16(pair + 4);
            }
            return 0;
        }
        // A zero length would leave `at` on the same header for the rest of the loop.
        if (length == 0) return 0;
        at += length;
    }
    return 0;
}

}  // namespace

// A glyph the table does not list is in class 0, which is a real class with its own row or column
// in the pair matrix.
int64_t class_of(const FontBytes& b, int64_t at, uint32_t glyph) {
    const uint16_t format = b.u16(at);
    if (format == 1) {
        const uint32_t start = b.u16(at + 2), count = b.u16(at + 4);
        // The end is exclusive: start 10 with count 3 covers glyphs 10 to 12.
        if (glyph >= start && glyph < start + count) return b.u16(at + 6 + 2 * int64_t(glyph - start));
    } else if (format == 2) {
        int64_t lo = 0, hi = int64_t(b.u16(at + 2)) - 1;
        while (lo <= hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            const int64_t range = at + 4 + 6 * mid;
            if (glyph < b.u16(range)) hi = mid - 1;
            else if (glyph > b.u16(range + 2)) lo = mid + 1;
            else return b.u16(range + 4);
        }
    }
    return 0;
}

// Adds the lookups of one feature if its tag is "kern"; another tag or an index out of range adds
// nothing. The budget lives in `lookups`, so it is shared by successive calls.
void collect_kern_lookups(const FontBytes& b, int64_t feature_list, int64_t feature_count, int64_t index,
                          LookupList& lookups) {
    if (index < 0 || index >= feature_count) return;
    const int64_t record = feature_list + 2 + 6 * index;
    if (b.u32(record) != tag("kern")) return;
    const int64_t feature = feature_list + b.u16(record + 4);
    const int64_t n = b.u16(feature + 2);
    for (int64_t k = 0; k < n; ++k)
        if (!lookups.add(b.u16(feature + 4 + 2 * k))) return;
}

int32_t gpos_pair(const FontHandle& f, uint32_t left, uint32_t right) {
    if (!has_table(f, tag("GPOS"))) return kern_table_pair(f, left, right);
    const FontBytes b = bytes_of(f);
    const int64_t gpos = find_table(f, tag("GPOS")).offset;
    const int64_t features = gpos + b.u16(gpos + 6), lookups = gpos + b.u16(gpos + 8);
    const int64_t lang_sys = default_lang_sys(b, gpos + b.u16(gpos + 4));
    if (lang_sys < 0) return kern_table_pair(f, left, right);

    LookupList list;
    const int64_t feature_count = b.u16(features);
    const uint16_t required = b.u16(lang_sys + 2);
    // 0xFFFF means there is no required feature. One that is also listed below does no harm, since
    // the list holds each lookup once.
    if (required != 0xFFFF) collect_kern_lookups(b, features, feature_count, required, list);
    const int64_t indices = b.u16(lang_sys + 4);
    for (int64_t i = 0; i < indices && list.budget > 0; ++i)
        collect_kern_lookups(b, features, feature_count, b.u16(lang_sys + 6 + 2 * i), list);
    // From here on the kern table is out of play: a pair that these lookups do not know gives 0.
    if (list.empty()) return kern_table_pair(f, left, right);

    // Pair adjustment (type 2) through extension lookups (type 9).
    int32_t total = 0;
    // Within a lookup the first subtable that knows the pair ends the search, while separate
    // lookups add up: -30 and -10 give -40.
    for_each_lookup_subtable(b, lookups, list, 2, 9, [&](int64_t sub) {
        int32_t value = 0;
        if (!pair_value(b, sub, left, right, value)) return false;
        total += value;
        return true;
    });
    return total;
}

}  // namespace tarnwick::codecs::font
