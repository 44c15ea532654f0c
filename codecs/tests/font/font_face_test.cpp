// The face reader: opening single fonts and collections, metrics, cmap
// lookups, advances, single substitutions and kerning, on the installed
// DejaVu Sans and Inter and on small synthetic faces.
#include <gtest/gtest.h>

#include <cstring>

#include "font_fixtures.h"
#include "tarnwick/codecs/font/abi.h"

using namespace font_test;

namespace {

// The expected values are read straight from the file's bytes by the fixtures' own big-endian
// helpers, so the reader is checked against a second, separate path through the same tables.
TEST(FontFace, InstalledFontsOpenWithTheirTableMetrics) {
    for (const auto* bytes : {&dejavu(), &inter()}) {
        // An ASSERT leaves the test here. With a missing font the vector is empty, and the be16
        // calls below would index past its end.
        ASSERT_FALSE(bytes->empty()) << "fonts-dejavu-core and fonts-inter-variable must be installed";
        Face f(*bytes);
        ASSERT_NE(f.h, nullptr);
        auto t = directory(*bytes);
        // Units per em sits at byte 18 of 'head'. The reported metrics are fractions of the em, so
        // each raw font-unit value below is divided by it.
        const float em = float(be16(*bytes, t["head"].first + 18));
        const uint32_t hhea = t["hhea"].first, os2 = t["OS/2"].first;
        FontMetrics m;
        tf_metrics(f.h, &m);
        EXPECT_FLOAT_EQ(m.ascender, float(bes16(*bytes, hhea + 4)) / em);
        EXPECT_FLOAT_EQ(m.descender, float(bes16(*bytes, hhea + 6)) / em);
        EXPECT_FLOAT_EQ(m.line_gap, float(bes16(*bytes, hhea + 8)) / em);
        // Cap and x heights exist from OS/2 version 2 on; else, or when 0,
        // they follow the ascender.
        const bool v2 = be16(*bytes, os2) >= 2;
        const float ascender = float(bes16(*bytes, hhea + 4));
        // The version test must come first: an OS/2 table older than version 2 ends before byte
        // 88, so the short circuit keeps the read inside the table. The fallback stays in font
        // units here, since the division by em follows.
        const float cap = v2 && bes16(*bytes, os2 + 88) ? float(bes16(*bytes, os2 + 88)) : 0.7f * ascender;
        const float x = v2 && bes16(*bytes, os2 + 86) ? float(bes16(*bytes, os2 + 86)) : 0.5f * ascender;
        EXPECT_FLOAT_EQ(m.cap_height, cap / em);
        EXPECT_FLOAT_EQ(m.x_height, x / em);
    }
    Face d(dejavu());
    FontMetrics m;
    tf_metrics(d.h, &m);
    // A fixed number backs up the loop above, which would still agree if the helpers and the
    // reader both picked the same wrong field.
    EXPECT_FLOAT_EQ(m.ascender, 1901.0f / 2048.0f);
    // The fill pattern shows whether a null handle leaves the output alone; a struct that was
    // zeroed or filled in would no longer start with 0x5A bytes. The call with a null output has
    // no result to compare and just has to return.
    std::memset(&m, 0x5A, sizeof m);
    tf_metrics(nullptr, &m);
    tf_metrics(d.h, nullptr);
    EXPECT_EQ(std::memcmp(&m, "\x5A\x5A\x5A\x5A", 4), 0);
}

TEST(FontFace, RefusesWhatIsNotAUsableTrueTypeFace) {
    const std::vector<uint8_t>& real = dejavu();
    ASSERT_FALSE(real.empty());
    std::vector<uint8_t> cff = real;
    // Only the four-byte version tag changes, so the tables stay valid and the refusal has to come
    // from the tag.
    std::memcpy(cff.data(), "OTTO", 4);
    // The directory is at the front and survives the cut, so it still names tables that lie beyond
    // the new end.
    std::vector<uint8_t> cut(real.begin(), real.begin() + real.size() / 2);
    std::vector<uint8_t> mac_only = build_face({});
    {
        // Make the only cmap record a Macintosh one.
        auto t = directory(mac_only);
        // The cmap starts with a version and a record count, two bytes each, so bytes 4 and 5 hold
        // the first record's platform. Writing 1 into the low byte turns platform 3 (Windows) into
        // 1 (Macintosh).
        mac_only[t["cmap"].first + 5] = 1;
    }
    std::vector<uint8_t> no_glyf = build_face({});
    {
        auto t = directory(no_glyf);
        // Records start at byte 12 and take 16 bytes each, with the count at byte 4. Renaming the
        // tag in place keeps every offset and length as it was, so the absent 'glyf' is the single
        // defect.
        for (size_t r = 12; r < 12 + 16 * be16(no_glyf, 4); r += 16)
            if (std::memcmp(&no_glyf[r], "glyf", 4) == 0) std::memcpy(&no_glyf[r], "xxxx", 4);
    }
    const struct {
        const char* what;
        const uint8_t* data;
        int64_t length;
        int32_t face;
    } cases[] = {
        {"null", nullptr, 100, 0},
        {"empty", real.data(), 0, 0},
        {"negative length", real.data(), -5, 0},
        {"three bytes", real.data(), 3, 0},
        {"face 1 of a single font", real.data(), int64_t(real.size()), 1},
        {"negative face", real.data(), int64_t(real.size()), -1},
        {"CFF outlines", cff.data(), int64_t(cff.size()), 0},
        {"tables past the end", cut.data(), int64_t(cut.size()), 0},
        {"no Unicode cmap", mac_only.data(), int64_t(mac_only.size()), 0},
        {"no glyf table", no_glyf.data(), int64_t(no_glyf.size()), 0},
    };
    for (const auto& c : cases) {
        FontHandle* h = tf_open(c.data, c.length, c.face);
        EXPECT_EQ(h, nullptr) << c.what;
        // When the case passes this closes a null handle; when a face opens by mistake, it is
        // released before the next case.
        tf_close(h);
    }
    tf_close(nullptr);
    EXPECT_EQ(tf_glyph(nullptr, 'A'), 0u);
    EXPECT_EQ(tf_advance(nullptr, 1), 0.0f);
    EXPECT_EQ(tf_kerning(nullptr, 1, 2), 0.0f);
}

TEST(FontFace, ATableEndingExactlyAtTheBufferEndOpensOneBytePastDoesNot) {
    std::vector<uint8_t> b = build_face({});
    // Move the last table's end onto the buffer end, then one byte past it.
    auto t = directory(b);
    // Finds the record whose table reaches furthest, by offset plus length, without relying on the
    // order in which build_face lays tables out.
    size_t last_record = 0;
    uint32_t last_end = 0;
    for (size_t r = 12; r < 12 + 16 * be16(b, 4); r += 16)
        if (be32(b, r + 8) + be32(b, r + 12) > last_end) {
            last_end = be32(b, r + 8) + be32(b, r + 12);
            last_record = r;
        }
    // build_face pads each table to four bytes. The padding has to go, or a length one byte too
    // long would still fall inside the buffer and the second half would prove nothing.
    b.resize(last_end);
    {
        // The inner scope closes this face before the bytes under it are edited.
        Face f(b);
        EXPECT_NE(f.h, nullptr);
    }
    // The length is the last big-endian field of the record. Here the last table is the 6-byte
    // 'maxp', so its stated length becomes 7 while the buffer holds 6.
    const uint32_t length = be32(b, last_record + 12) + 1;
    b[last_record + 12] = uint8_t(length >> 24);
    b[last_record + 13] = uint8_t(length >> 16);
    b[last_record + 14] = uint8_t(length >> 8);
    b[last_record + 15] = uint8_t(length);
    Face g(b);
    EXPECT_EQ(g.h, nullptr);
}

TEST(FontFace, CollectionFacesOpenByIndex) {
    // Two faces of one collection sharing DejaVu's tables: the directory moves
    // 20 bytes on, and so must every table offset (they count from the start
    // of the buffer).
    const std::vector<uint8_t>& real = dejavu();
    ASSERT_FALSE(real.empty());
    Bytes ttc;
    // The header is the tag, version, face count and two offsets: 4 + 4 + 4 + 2 x 4 = 20 bytes.
    // Both offsets are 20, so both faces read the same directory.
    ttc.tag("ttcf").u32(0x00010000).u32(2).u32(20).u32(20);
    std::vector<uint8_t> b = ttc.b;
    b.insert(b.end(), real.begin(), real.end());
    for (size_t r = 20 + 12; r < 20 + 12 + 16 * be16(real, 4); r += 16) {
        const uint32_t offset = be32(b, r + 8) + 20;
        // Writes the offset back high byte first: k = 0 stores bits 24 to 31 and k = 3 the lowest
        // eight.
        for (int k = 0; k < 4; ++k) b[r + 8 + k] = uint8_t(offset >> (24 - 8 * k));
    }
    for (int32_t face : {0, 1}) {
        Face f(b, face);
        ASSERT_NE(f.h, nullptr) << face;
        EXPECT_EQ(tf_glyph(f.h, 'A'), 36u);
    }
    for (int32_t face : {2, -1}) {
        Face f(b, face);
        EXPECT_EQ(f.h, nullptr) << face;
    }
    // A face offset at the buffer's end is refused.
    std::vector<uint8_t> bad = b;
    const uint32_t end = uint32_t(bad.size());
    // Bytes 16 to 19 are the second entry of the offset list. Face 0 keeps its good offset, which
    // is why face 1 is the one opened below.
    for (int k = 0; k < 4; ++k) bad[16 + k] = uint8_t(end >> (24 - 8 * k));
    Face f(bad, 1);
    EXPECT_EQ(f.h, nullptr);
}

TEST(FontFace, CodePointsMapToTheFontsGlyphs) {
    Face d(dejavu());
    ASSERT_NE(d.h, nullptr);
    // DejaVu keeps the classic TrueType order: space is glyph 3, 'A' 36.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {' ', 3}, {'A', 36}, {'a', 68}, {'0', 19}, {0x10FFFF, 0}, {0xE000, 0}, {0x2FFFF, 0},
    };
    // Glyph 0 is the answer for a code point the font does not map, as the last three cases
    // expect.
    for (auto [cp, glyph] : cases) EXPECT_EQ(tf_glyph(d.h, cp), glyph) << cp;
    // The format-12 subtable is chosen, so code points past the BMP resolve.
    EXPECT_NE(tf_glyph(d.h, 0x1F600), 0u);

    Face i(inter());
    ASSERT_NE(i.h, nullptr);
    // Checks only that the letters are mapped, so the test does not depend on how the installed
    // Inter numbers its glyphs.
    for (uint32_t cp = 'A'; cp <= 'Z'; ++cp) EXPECT_NE(tf_glyph(i.h, cp), 0u) << cp;
}

TEST(FontFace, AdvancesPastTheLongMetricsTakeTheLastOne) {
    Face d(dejavu());
    ASSERT_NE(d.h, nullptr);
    auto t = directory(dejavu());
    const uint32_t hmetrics = be16(dejavu(), t["hhea"].first + 34);
    // A long 'hmtx' entry is four bytes, advance then side bearing, so the last advance is at 4 x
    // (hmetrics - 1). The divisor is DejaVu's units per em.
    const float last = float(be16(dejavu(), t["hmtx"].first + 4 * (hmetrics - 1))) / 2048.0f;
    EXPECT_FLOAT_EQ(tf_advance(d.h, hmetrics - 1), last);
    EXPECT_FLOAT_EQ(tf_advance(d.h, hmetrics + 5), last);
    // The largest glyph number would overflow a 32-bit offset computed as 4 x glyph, so the clamp
    // to the last entry must come before any such arithmetic.
    EXPECT_FLOAT_EQ(tf_advance(d.h, 0xFFFFFFFFu), last);
    EXPECT_FLOAT_EQ(tf_advance(d.h, tf_glyph(d.h, 'A')), float(be16(dejavu(), t["hmtx"].first + 4 * 36)) / 2048.0f);

    FaceRecipe recipe;
    // The recipe has four glyphs but two long entries, with advances 500 and 510 on 1000 units.
    // Glyphs 2 and 3 have just a side bearing, so glyph 3 takes 510, which is 0.51.
    recipe.hmetrics = 2;
    std::vector<uint8_t> b = build_face(recipe);
    Face s(b);
    ASSERT_NE(s.h, nullptr);
    EXPECT_FLOAT_EQ(tf_advance(s.h, 0), 0.5f);
    EXPECT_FLOAT_EQ(tf_advance(s.h, 1), 0.51f);
    EXPECT_FLOAT_EQ(tf_advance(s.h, 3), 0.51f);
    FontMetrics m;
    tf_metrics(s.h, &m);
    // No OS/2 table: cap and x heights follow the ascender.
    EXPECT_FLOAT_EQ(m.cap_height, 0.7f * 0.8f);
    EXPECT_FLOAT_EQ(m.x_height, 0.5f * 0.8f);
    // The builder stores the descender as 0xFF38, which is -200 when read as signed; read as
    // unsigned it would give 65.336.
    EXPECT_FLOAT_EQ(m.descender, -0.2f);
}

// Builds a synthetic face carrying one layout table under the given tag. Twelve glyphs instead of
// the default four make the substitution targets 5, 7 and 9 real glyphs.
std::vector<uint8_t> face_with(const char* table, const Layout& layout) {
    FaceRecipe recipe;
    recipe.glyphs.resize(12);
    recipe.extra[table] = build_layout(layout);
    return build_face(recipe);
}

TEST(FontFace, SingleSubstitutionsApplyEachLookupOnce) {
    // 'A' is glyph 1. Lookup 0 adds 4 to glyph 1, lookup 1 adds 2 to glyph 5.
    Layout l;
    // Lookup 2 replaces glyph 1 by glyph 9 from an array.
    l.lookups = {lookup(1, single_delta(1, 4)), lookup(1, single_delta(5, 2)), lookup(1, single_array(1, 9))};
    // `features` pairs a tag with lookup indices, and `listed` holds indices into `features`. In
    // the index-order case the feature names {1, 0}: lookup 0 turns 1 into 5, then lookup 1 turns
    // 5 into 7. Run in the order named, lookup 1 would find nothing to do on glyph 1 and the
    // result would be 5.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::vector<uint32_t>>> features;
        std::vector<uint32_t> listed;
        const char* script;
        uint32_t glyph;
    } cases[] = {
        {"rvrn applies", {{"rvrn", {0}}}, {0}, "latn", 5},
        {"an array substitution", {{"rlig", {2}}}, {0}, "latn", 9},
        {"lookups run in index order", {{"rlig", {1, 0}}}, {0}, "latn", 7},
        {"a lookup listed by two features runs once", {{"rvrn", {0}}, {"rlig", {0}}}, {0, 1}, "latn", 5},
        {"other features do nothing", {{"liga", {0}}, {"smcp", {0}}}, {0, 1}, "latn", 1},
        {"DFLT serves when latn is absent", {{"rvrn", {0}}}, {0}, "DFLT", 5},
        {"other scripts are not read", {{"rvrn", {0}}}, {0}, "cyrl", 1},
        {"a feature index past the list is ignored", {{"rvrn", {0}}}, {1}, "latn", 1},
    };
    for (const Case& c : cases) {
        // The lookups are shared by all cases, while these three fields are overwritten on each
        // pass so that nothing carries over from the case before.
        l.features = c.features;
        l.listed = c.listed;
        l.script = c.script;
        std::vector<uint8_t> b = face_with("GSUB", l);
        Face f(b);
        ASSERT_NE(f.h, nullptr) << c.what;
        EXPECT_EQ(tf_glyph(f.h, 'A'), c.glyph) << c.what;
        EXPECT_EQ(tf_glyph(f.h, 0x263A), 0u) << c.what;  // unmapped stays 0
    }
}

TEST(FontFace, FeaturesListedOverAndOverAreGatheredOnce) {
    // One "rvrn" feature naming lookup 0 three thousand times, listed three
    // thousand times: nine million entries that stand for one lookup. GPOS
    // is built the same way with "kern".
    Layout l;
    l.lookups = {lookup(1, single_delta(1, 4))};
    // The two counts multiply in the work but merely add in the file size. The table's 16-bit
    // offsets still hold: the feature list starts at 10 + 6018 = 6028 and the lookups at 6028 +
    // 6012 = 12040. Larger counts must keep both below 65536.
    l.features = {{"rvrn", std::vector<uint32_t>(3000, 0)}};
    l.listed = std::vector<uint32_t>(3000, 0);
    std::vector<uint8_t> b = face_with("GSUB", l);
    Face f(b);
    ASSERT_NE(f.h, nullptr);
    EXPECT_EQ(tf_glyph(f.h, 'A'), 5u);

    Layout k;
    k.lookups = {lookup(2, pair_kern(1, 2, uint16_t(-30)))};
    k.features = {{"kern", std::vector<uint32_t>(3000, 0)}};
    k.listed = std::vector<uint32_t>(3000, 0);
    std::vector<uint8_t> g = face_with("GPOS", k);
    Face h(g);
    ASSERT_NE(h.h, nullptr);
    // Kerning values add up, so a lookup applied twice would show as -0.06 here.
    EXPECT_FLOAT_EQ(tf_kerning(h.h, 1, 2), -0.03f);
}

TEST(FontFace, KerningComesFromGposOrTheKernTable) {
    Face d(dejavu());
    ASSERT_NE(d.h, nullptr);
    const uint32_t A = tf_glyph(d.h, 'A'), V = tf_glyph(d.h, 'V'), o = tf_glyph(d.h, 'o');
    const float av = tf_kerning(d.h, A, V);
    EXPECT_LT(av, 0.0f);
    EXPECT_EQ(tf_kerning(d.h, o, o), 0.0f);

    // Without GPOS the legacy table answers; check it against its own pairs.
    std::vector<uint8_t> legacy = dejavu();
    // Hides GPOS in a copy of the font by renaming its tag; the offsets and lengths stay valid,
    // and the shared DejaVu bytes are not touched.
    for (size_t r = 12; r < 12 + 16 * be16(legacy, 4); r += 16)
        if (std::memcmp(&legacy[r], "GPOS", 4) == 0) std::memcpy(&legacy[r], "XPOS", 4);
    Face k(legacy);
    ASSERT_NE(k.h, nullptr);
    auto t = directory(legacy);
    const uint32_t kern = t["kern"].first;
    // The table header is 4 bytes and coverage is 4 bytes into the subtable, hence 8. The value 1
    // means bit 0 (horizontal) is set and the format in the high byte is 0, which the pair layout
    // read below depends on.
    ASSERT_EQ(be16(legacy, kern + 8), 1u);  // the first subtable is horizontal, format 0
    const uint32_t pairs = be16(legacy, kern + 4 + 6);
    int32_t expected = 0;
    for (uint32_t p = 0; p < pairs; ++p) {
        // Skips the 4-byte table header and the subtable's 14-byte header; each pair then takes 6
        // bytes: left glyph, right glyph, signed value.
        const size_t at = kern + 4 + 14 + 6 * p;
        if (be16(legacy, at) == A && be16(legacy, at + 2) == V) expected = bes16(legacy, at + 4);
    }
    // If the pair were not found, `expected` would stay 0 and the comparison below could pass on
    // two zeros.
    EXPECT_LT(expected, 0);
    EXPECT_FLOAT_EQ(tf_kerning(k.h, A, V), float(expected) / 2048.0f);

    // Inter kerns by classes.
    Face i(inter());
    ASSERT_NE(i.h, nullptr);
    EXPECT_LT(tf_kerning(i.h, tf_glyph(i.h, 'T'), tf_glyph(i.h, 'o')), 0.0f);
    EXPECT_LT(tf_kerning(i.h, tf_glyph(i.h, 'A'), tf_glyph(i.h, 'V')), 0.0f);
}

TEST(FontFace, KernLookupsAreGatheredOnceAndAdded) {
    // Glyphs 1 and 2 ('A', 'B'); lookup 0 kerns them by -30, lookup 1 by -7.
    Layout l;
    l.lookups = {lookup(2, pair_kern(1, 2, uint16_t(-30))), lookup(2, pair_kern(1, 2, uint16_t(-7)))};
    // `required` is the index of the feature the language system demands, 0xFFFF for none. On 1000
    // units per em, -30 and -7 add to -37, or -0.037. Where feature 0 is both required and listed,
    // -0.06 would mean it was counted twice. In the mark case lookup 0 is reachable only through
    // "mark", so just -7 remains.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::vector<uint32_t>>> features;
        uint32_t required;
        std::vector<uint32_t> listed;
        float kern;
    } cases[] = {
        {"one lookup", {{"kern", {0}}}, 0xFFFF, {0}, -0.03f},
        {"two lookups add", {{"kern", {0, 1}}}, 0xFFFF, {0}, -0.037f},
        {"required and listed apply once", {{"kern", {0}}}, 0, {0}, -0.03f},
        {"two kern features naming one lookup", {{"kern", {1}}, {"kern", {1}}}, 0xFFFF, {0, 1}, -0.007f},
        {"mark features are not kerning", {{"mark", {0}}, {"kern", {1}}}, 0xFFFF, {0, 1}, -0.007f},
    };
    for (const Case& c : cases) {
        l.features = c.features;
        l.required = c.required;
        l.listed = c.listed;
        std::vector<uint8_t> b = face_with("GPOS", l);
        Face f(b);
        ASSERT_NE(f.h, nullptr) << c.what;
        EXPECT_FLOAT_EQ(tf_kerning(f.h, 1, 2), c.kern) << c.what;
        // Pairs are ordered: kerning 1 before 2 says nothing about 2 before 1.
        EXPECT_EQ(tf_kerning(f.h, 2, 1), 0.0f) << c.what;
    }
}

TEST(FontFace, KernTableSubtablesThatAreNotHorizontalAreSkipped) {
    // A vertical subtable first (coverage bit 0 clear), then a horizontal one.
    auto subtable = [](uint32_t coverage, int value) {
        // Ten 16-bit fields make up the stated length of 20: version, length, coverage, pair
        // count, three search fields, then the pair (1, 2) and its value. Adding pairs means
        // changing both the length and the count.
        return Bytes().u16(0).u16(20).u16(coverage).u16(1).u16(6).u16(0).u16(0).u16(1).u16(2).u16(uint16_t(value)).b;
    };
    FaceRecipe recipe;
    // No GPOS table goes into this recipe, so the kerning has to come from 'kern'.
    recipe.extra["kern"] = Bytes().u16(0).u16(2).raw(subtable(0x0000, -50)).raw(subtable(0x0001, -20)).b;
    std::vector<uint8_t> b = build_face(recipe);
    Face f(b);
    ASSERT_NE(f.h, nullptr);
    // The result tells the subtables apart: -0.05 would mean the vertical one was used, and -0.07
    // that both were added.
    EXPECT_FLOAT_EQ(tf_kerning(f.h, 1, 2), -0.02f);
    EXPECT_EQ(tf_kerning(f.h, 1, 3), 0.0f);
}

}  // namespace
