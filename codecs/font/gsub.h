// Code point to glyph: the cmap lookup followed by the single substitutions
// that the font asks to be always applied (GSUB "rvrn" and "rlig" of the
// default language system of "latn", else "DFLT").
#pragma once

#include <cstdint>
#include <vector>

#include "font/ttf.h"

namespace tarnwick::codecs::font {

// The glyph's index in the Coverage table at `at` (format 1 or 2), or -1.
int64_t coverage_index(const FontBytes& b, int64_t at, uint32_t glyph);

// The ScriptList record offset of "latn", else of "DFLT", as the default
// LangSys position; -1 when neither script or no default language system.
int64_t default_lang_sys(const FontBytes& b, int64_t script_list);

// The lookup indices gathered for one query, each once, in ascending order
// when read through sorted(). A hostile table can list one feature 65,535
// times with 65,535 lookups each; the gathering stops after `budget` entries
// and the application after as many subtables, so that a query stays cheap.
struct LookupList {
    std::vector<uint8_t> seen = std::vector<uint8_t>(65536, 0);
    int64_t count = 0;
    int64_t lowest = 65536, highest = -1;
    int64_t budget = 65536;

    // False once the budget is spent.
    bool add(int64_t index) {
        if (budget <= 0) return false;
        --budget;
        index &= 0xFFFF;
        if (!seen[size_t(index)]) {
            seen[size_t(index)] = 1;
            ++count;
            lowest = index < lowest ? index : lowest;
            highest = index > highest ? index : highest;
        }
        return true;
    }
    bool empty() const { return count == 0; }
    std::vector<int64_t> sorted() const {
        std::vector<int64_t> out;
        out.reserve(size_t(count));
        for (int64_t i = lowest; i <= highest; ++i)
            if (seen[size_t(i)]) out.push_back(i);
        return out;
    }
};

// Subtables one query may visit.
constexpr int64_t max_subtable_visits = 65536;

// Walks the subtables of the gathered lookups of the LookupList table at
// `lookups`, in ascending lookup order, and calls visit(subtable) for those
// of `wanted_type`. An extension lookup (`extension_type`: 7 in GSUB, 9 in
// GPOS) is unwrapped to the subtable it points at. When visit returns true
// the rest of that lookup's subtables are skipped. At most
// max_subtable_visits subtables are visited in all.
template <class Visit>
void for_each_lookup_subtable(const FontBytes& b, int64_t lookups, const LookupList& list, uint16_t wanted_type,
                              uint16_t extension_type, Visit visit) {
    const int64_t lookup_count = b.u16(lookups);
    int64_t visits = max_subtable_visits;
    for (int64_t index : list.sorted()) {
        if (index >= lookup_count) continue;
        const int64_t lookup = lookups + b.u16(lookups + 2 + 2 * index);
        const uint16_t lookup_type = b.u16(lookup);
        const int64_t subtables = b.u16(lookup + 4);
        for (int64_t s = 0; s < subtables && visits-- > 0; ++s) {
            int64_t sub = lookup + b.u16(lookup + 6 + 2 * s);
            uint16_t type = lookup_type;
            if (type == extension_type) {
                type = b.u16(sub + 2);
                sub += b.u32(sub + 4);
            }
            if (type != wanted_type) continue;
            if (visit(sub)) break;
        }
    }
}

// The glyph for a code point; 0 for none.
uint32_t glyph_for(const FontHandle& f, uint32_t code_point);

}  // namespace tarnwick::codecs::font
