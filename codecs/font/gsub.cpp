/*
 * Maps a code point to the glyph that is drawn. The cmap gives a first glyph; the default language
 * system then names features, whose lookups are gathered into a LookupList and applied in
 * ascending order, each seeing the glyph the previous one left. coverage_index and
 * default_lang_sys are the table searches this relies on, and the kerning code uses them too.
 */
#include "font/gsub.h"


namespace tarnwick::codecs::font {

int64_t coverage_index(const FontBytes& b, int64_t at, uint32_t glyph) {
    const uint16_t format = b.u16(at);
    if (format == 1) {
        // Both searches need the table sorted by glyph. An empty table makes hi -1, so the loop is
        // skipped.
        int64_t lo = 0, hi = int64_t(b.u16(at + 2)) - 1;
        while (lo <= hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            const uint16_t g = b.u16(at + 4 + 2 * mid);
            if (glyph < g) hi = mid - 1;
            else if (glyph > g) lo = mid + 1;
            else return mid;
        }
    } else if (format == 2) {
        int64_t lo = 0, hi = int64_t(b.u16(at + 2)) - 1;
        while (lo <= hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            // Records are 6 bytes: first glyph, last glyph, index of the first. For a range 10 to
            // 14 that starts at index 3, glyph 12 gives 3 + 2 = 5.
            const int64_t range = at + 4 + 6 * mid;
            const uint16_t start = b.u16(range), end = b.u16(range + 2);
            if (glyph < start) hi = mid - 1;
            else if (glyph > end) lo = mid + 1;
            else return int64_t(b.u16(range + 4)) + int64_t(glyph - start);
        }
    }
    return -1;
}

int64_t default_lang_sys(const FontBytes& b, int64_t script_list) {
    const int64_t count = b.u16(script_list);
    int64_t script = -1;
    // "latn" wins wherever it stands in the list; "DFLT" is tried only if no "latn" record exists.
    for (uint32_t wanted : {tag("latn"), tag("DFLT")}) {
        for (int64_t i = 0; i < count && script < 0; ++i)
            if (b.u32(script_list + 2 + 6 * i) == wanted) script = script_list + b.u16(script_list + 2 + 6 * i + 4);
        if (script >= 0) break;
    }
    if (script < 0) return -1;
    const uint16_t lang_sys = b.u16(script);
    // Offset 0 means that the script has no default language system; the other script is not tried
    // then.
    return lang_sys == 0 ? -1 : script + lang_sys;
}

uint32_t glyph_for(const FontHandle& f, uint32_t code_point) {
    uint32_t glyph = cmap_glyph(f, code_point);
    if (glyph == 0 || !has_table(f, tag("GSUB"))) return glyph;
    const FontBytes b = bytes_of(f);
    const int64_t gsub = find_table(f, tag("GSUB")).offset;
    const int64_t features = gsub + b.u16(gsub + 6), lookups = gsub + b.u16(gsub + 8);
    const int64_t lang_sys = default_lang_sys(b, gsub + b.u16(gsub + 4));
    if (lang_sys < 0) return glyph;

    // matching_substitutions: the lookups of "rvrn" and "rlig". A lookup that
    // several features list is still applied once: applying a delta
    // substitution twice would land on an unrelated glyph.
    LookupList list;
    const int64_t feature_count = b.u16(features);
    const int64_t indices = b.u16(lang_sys + 4);
    for (int64_t i = 0; i < indices; ++i) {
        const int64_t index = b.u16(lang_sys + 6 + 2 * i);
        if (index >= feature_count) continue;
        const int64_t record = features + 2 + 6 * index;
        const uint32_t t = b.u32(record);
        if (t != tag("rvrn") && t != tag("rlig")) continue;
        const int64_t feature = features + b.u16(record + 4);
        const int64_t n = b.u16(feature + 2);
        bool room = true;
        // When the budget runs out, gathering stops in both loops, but the lookups already in the
        // list are still applied.
        for (int64_t k = 0; k < n && room; ++k) room = list.add(b.u16(feature + 4 + 2 * k));
        if (!room) break;
    }

    // Single substitution (type 1) through extension lookups (type 7).
    for_each_lookup_subtable(b, lookups, list, 1, 7, [&](int64_t sub) {
        // `glyph` is captured by reference, so a later lookup tests the substituted glyph, not the
        // one from the cmap. Returning false moves on to the lookup's next subtable.
        const int64_t cov = coverage_index(b, sub + b.u16(sub + 2), glyph);
        if (cov < 0) return false;
        const uint16_t format = b.u16(sub);
        if (format == 1) {
            // The delta is added modulo 65536: glyph 5 with delta -3 is 5 + 65533 = 65538, which
            // wraps to 2.
            glyph = uint16_t(glyph + uint16_t(b.i16(sub + 4)));
            return true;
        }
        // The coverage index selects the entry in the substitute array, so it must be below that
        // array's count.
        if (format == 2 && cov < b.u16(sub + 4)) {
            glyph = b.u16(sub + 6 + 2 * cov);
            return true;
        }
        return false;
    });
    return glyph;
}

}  // namespace tarnwick::codecs::font
