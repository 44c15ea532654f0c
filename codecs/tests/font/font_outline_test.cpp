// Glyph outlines: simple and composite glyphs against the boxes their 'glyf'
// headers state, the reader's refusals, variation deltas, and the conversion
// of point contours into edge chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "font/bake.h"
#include "font/msdf.h"
#include "font/ttf.h"
#include "font/variation.h"
#include "font_fixtures.h"
#include "tarnwick/codecs/font/abi.h"

using namespace font_test;
using namespace tarnwick::codecs::font;

namespace {

FontResult read(const FontHandle& f, int64_t glyph, std::vector<PointContour>& out, std::span<const float> coords = {}) {
    int64_t budget = 0;
    out.clear();
    return simple_glyph(f, glyph, Transform{}, 0, out, budget, coords);
}

struct PointBox {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
};
PointBox box_of(const std::vector<PointContour>& contours) {
    PointBox b;
    for (const auto& c : contours)
        for (const GlyphPoint& p : c) {
            b.x0 = std::min(b.x0, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.x1 = std::max(b.x1, p.x);
            b.y1 = std::max(b.y1, p.y);
        }
    return b;
}

TEST(FontOutline, EveryGlyphOfTheInstalledFontsMatchesItsStatedBox) {
    // The 'glyf' header states the box of the glyph's points; composites are
    // checked where their components are placed by offsets alone.
    for (const auto* bytes : {&dejavu(), &inter()}) {
        ASSERT_FALSE(bytes->empty());
        Face f(*bytes);
        ASSERT_NE(f.h, nullptr);
        int64_t simple = 0, composite = 0, empty = 0, exact = 0;
        std::vector<PointContour> contours;
        for (int64_t g = 0; g < f.h->glyph_count; ++g) {
            ASSERT_EQ(read(*f.h, g, contours), font_ok) << g;
            GlyfBox stated;
            if (!glyf_box(*bytes, uint32_t(g), stated)) {
                EXPECT_TRUE(contours.empty()) << g;
                ++empty;
                continue;
            }
            if (contours.empty()) continue;  // a composite of empty glyphs
            // The font tools round a few stated boxes a unit outwards.
            const PointBox b = box_of(contours);
            EXPECT_NEAR(b.x0, stated.x_min, 1.0f) << g;
            EXPECT_NEAR(b.y0, stated.y_min, 1.0f) << g;
            EXPECT_NEAR(b.x1, stated.x_max, 1.0f) << g;
            EXPECT_NEAR(b.y1, stated.y_max, 1.0f) << g;
            exact += b.x0 == stated.x_min && b.y0 == stated.y_min && b.x1 == stated.x_max && b.y1 == stated.y_max;
            ++(stated.contours >= 0 ? simple : composite);
        }
        EXPECT_GT(simple, 500);
        EXPECT_GT(composite, 100);
        EXPECT_GT(empty, 0);
        EXPECT_GT(exact, (simple + composite) * 99 / 100);
    }
}

TEST(FontOutline, CompositeComponentsArePlacedAndTransformed) {
    // Glyph 1 is a unit square; glyph 2 places it at (100, 50); glyph 3 turns
    // it by a quarter (flag 128, values 0, 1, -1, 0); glyph 4 has no flag 2 and
    // sits at the origin whatever its arguments.
    FaceRecipe recipe;
    recipe.glyphs.resize(6);
    recipe.glyphs[1] = simple_glyph_record({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
    recipe.glyphs[2] = composite_record(1, 1, 100, 50);
    recipe.glyphs[3] = Bytes().u16(0xFFFF).u16(0).u16(0).u16(0).u16(0).u16(0x0083).u16(1).u16(0).u16(0)
                         .u16(0).u16(0x4000).u16(0xC000).u16(0).b;
    recipe.glyphs[4] = Bytes().u16(0xFFFF).u16(0).u16(0).u16(0).u16(0).u16(0x0001).u16(1).u16(7).u16(9).b;
    recipe.glyphs[5] = composite_record(2, 2, 0, 0);
    std::vector<uint8_t> b = build_face(recipe);
    Face f(b);
    ASSERT_NE(f.h, nullptr);
    std::vector<PointContour> c;
    ASSERT_EQ(read(*f.h, 2, c), font_ok);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0][0].x, 100.0f);
    EXPECT_EQ(c[0][0].y, 50.0f);
    EXPECT_EQ(c[0][2].x, 110.0f);
    ASSERT_EQ(read(*f.h, 3, c), font_ok);
    // (10, 0) turns to (0, 10); (0, 10) to (-10, 0).
    EXPECT_EQ(c[0][3].x, 0.0f);
    EXPECT_EQ(c[0][3].y, 10.0f);
    EXPECT_EQ(c[0][1].x, -10.0f);
    EXPECT_EQ(c[0][1].y, 0.0f);
    ASSERT_EQ(read(*f.h, 4, c), font_ok);
    EXPECT_EQ(box_of(c).x0, 0.0f);
    ASSERT_EQ(read(*f.h, 5, c), font_ok);
    EXPECT_EQ(c.size(), 2u);
}

TEST(FontOutline, MalformedGlyphsGiveTheReadersCodes) {
    FaceRecipe recipe;
    recipe.glyphs.resize(8);
    // End points 5, 4 run backwards.
    recipe.glyphs[1] = Bytes().u16(2).u16(0).u16(0).u16(0).u16(0).u16(5).u16(4).u16(0).b;
    // End points 3, 3, 7: the empty middle contour is dropped.
    {
        Bytes g;
        g.u16(3).u16(0).u16(0).u16(0).u16(0).u16(3).u16(3).u16(7).u16(0);
        for (int i = 0; i < 8; ++i) g.u8(0x37);  // on-curve, short positive x and y
        for (int i = 0; i < 16; ++i) g.u8(uint8_t(i + 1));
        recipe.glyphs[2] = g.b;
    }
    // A composite that names itself.
    recipe.glyphs[3] = composite_record(3, 1);
    // Points that the data does not hold.
    recipe.glyphs[4] = Bytes().u16(1).u16(0).u16(0).u16(0).u16(0).u16(20).u16(0).u8(1).b;
    // A composite of two glyphs of 40,000 points each.
    {
        Bytes g;
        g.u16(1).u16(0).u16(0).u16(0).u16(0).u16(39999).u16(0);
        g.u8(0x39).u8(255);  // on-curve, x and y repeat, repeated 255 more times...
        for (int left = 40000 - 256; left > 0; left -= 256) g.u8(0x39).u8(uint8_t(std::min(left, 256) - 1));
        recipe.glyphs[5] = g.b;
    }
    recipe.glyphs[6] = composite_record(5, 2);
    std::vector<uint8_t> b = build_face(recipe);
    Face f(b);
    ASSERT_NE(f.h, nullptr);
    std::vector<PointContour> c;
    EXPECT_EQ(read(*f.h, 1, c), font_malformed);
    ASSERT_EQ(read(*f.h, 2, c), font_ok);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].size(), 4u);
    EXPECT_EQ(c[1].size(), 4u);
    EXPECT_EQ(c[0][1].x, 1.0f + 2.0f);
    EXPECT_EQ(read(*f.h, 3, c), font_too_deep);
    EXPECT_EQ(read(*f.h, 4, c), font_truncated);
    EXPECT_EQ(read(*f.h, 5, c), font_ok);
    EXPECT_EQ(read(*f.h, 6, c), font_malformed);
    EXPECT_EQ(read(*f.h, 8, c), font_malformed);   // the glyph count
    EXPECT_EQ(read(*f.h, -1, c), font_malformed);
    EXPECT_EQ(read(*f.h, 0, c), font_ok);          // empty
    EXPECT_TRUE(c.empty());
}

TEST(FontOutline, AFanOutOfEmptyCompositesEndsOnItsVisitBudget) {
    // Eight levels of 200 components each would be 200^8 visits of glyphs
    // that draw nothing; the read stops once 65,536 visits are spent.
    FaceRecipe recipe;
    recipe.glyphs.resize(11);
    for (uint32_t g = 1; g <= 8; ++g) recipe.glyphs[g] = composite_record(g + 1, 200);
    std::vector<uint8_t> b = build_face(recipe);
    Face f(b);
    ASSERT_NE(f.h, nullptr);
    std::vector<PointContour> c;
    EXPECT_EQ(read(*f.h, 1, c), font_malformed);
    GlyphBake out{};
    EXPECT_FALSE(tf_bake(f.h, 'A', 32, 6, &out, nullptr, 0));
    // One level of fan-out is fine.
    EXPECT_EQ(read(*f.h, 8, c), font_ok);
}

TEST(FontOutline, PackedDeltaRuns) {
    const struct {
        std::vector<uint8_t> data;
        int64_t count;
        std::vector<float> deltas;
        int64_t end;
    } cases[] = {
        {{0x81}, 2, {0, 0}, 1},
        {{0x41, 0xFF, 0xFE, 0x00, 0x05}, 2, {-2, 5}, 5},
        {{0x02, 0xFF, 0x01, 0x7F}, 3, {-1, 1, 127}, 4},
        {{0x02, 0xFF}, 3, {-1, 0, 0}, 2},           // a byte run that meets the end
        {{0x40, 0x12}, 1, {0}, 3},                  // a word with one byte left
        {{0x80, 0x01, 0x09, 0x07}, 3, {0, 9, 7}, 4}, // zero run, then bytes
    };
    for (const auto& c : cases) {
        FontBytes b{c.data.data(), int64_t(c.data.size())};
        int64_t pos = 0;
        EXPECT_EQ(read_packed_deltas(b, pos, c.count), c.deltas);
        EXPECT_EQ(pos, c.end);
    }
}

TEST(FontOutline, UntouchedPointsAreInferredFromTheirNeighbours) {
    // One contour of six points on one axis; points 1 and 4 are touched.
    const std::vector<float> coordinates = {0, 10, 20, 30, 40, 5};
    std::vector<uint8_t> touched = {0, 1, 0, 0, 1, 0};
    std::vector<float> deltas = {0, 2, 0, 0, 8, 0};
    infer_deltas(0, 5, coordinates, touched, deltas);
    // Between 1 (10, +2) and 4 (40, +8): 20 gets 4, 30 gets 6. Between 4 and
    // 1 round the end: 5 and 0 lie below both and take the lower's delta.
    EXPECT_EQ(deltas, (std::vector<float>{2, 2, 4, 6, 8, 2}));

    std::vector<uint8_t> one = {0, 0, 1, 0};
    std::vector<float> shift = {0, 0, 3, 0};
    infer_deltas(0, 3, std::vector<float>{1, 2, 3, 4}, one, shift);
    EXPECT_EQ(shift, (std::vector<float>{3, 3, 3, 3}));

    // Two references at one coordinate: the points between them take the
    // delta of the one before them when at or below it, else the one after.
    std::vector<uint8_t> same = {1, 0, 0, 1};
    std::vector<float> d = {1, 0, 0, 9};
    infer_deltas(0, 3, std::vector<float>{5, 3, 7, 5}, same, d);
    EXPECT_EQ(d, (std::vector<float>{1, 1, 9, 9}));
}

TEST(FontOutline, InterAtItsHeaviestInstanceHasWiderStems) {
    // The default instance is what every export reads; the delta reader is
    // checked at the far end of the weight axis (its only or first axis).
    Face f(inter());
    ASSERT_NE(f.h, nullptr);
    const int64_t l = tf_glyph(f.h, 'l'), o = tf_glyph(f.h, 'o'), A = tf_glyph(f.h, 'A');
    std::vector<PointContour> light, heavy;
    const float weight_max[] = {1.0f, 0.0f};
    for (int64_t g : {l, o, A}) {
        ASSERT_EQ(read(*f.h, g, light), font_ok);
        ASSERT_EQ(read(*f.h, g, heavy, weight_max), font_ok);
        const PointBox a = box_of(light), b = box_of(heavy);
        EXPECT_GT(b.x1 - b.x0, a.x1 - a.x0) << g;
        ASSERT_EQ(light.size(), heavy.size());
    }
    std::vector<float> dx, dy;
    ASSERT_EQ(read(*f.h, l, light), font_ok);
    EXPECT_FALSE(glyph_deltas(*f.h, l, int64_t(light[0].size()), {}, {}, {}, {}, dx, dy));
    EXPECT_TRUE(dx.empty());
}

TEST(FontOutline, PointContoursBecomeClosedEdgeChains) {
    auto on = [](float x, float y) { return GlyphPoint{x, y, 1}; };
    auto off = [](float x, float y) { return GlyphPoint{x, y, 0}; };
    // Four off-curve points: start at the midpoint of the first two.
    GlyphShape s = shape_from_contours({{off(0, 0), off(0, 10), off(10, 10), off(10, 0)}});
    ASSERT_EQ(s.size(), 1u);
    ASSERT_EQ(s[0].size(), 4u);
    EXPECT_EQ(s[0][0].p0.y, 5.0);
    EXPECT_EQ(s[0][0].p1.y, 10.0);
    EXPECT_EQ(s[0][0].p2.x, 5.0);
    EXPECT_EQ(s[0][3].p1.x, 0.0);  // (m30, p0, m01)
    EXPECT_EQ(s[0][3].p2.y, 5.0);
    for (const GlyphEdge& e : s[0]) EXPECT_EQ(e.kind, 1);
    // A last off-curve point closes with a quadratic onto the first point;
    // repeated on-curve points make no zero-length line.
    s = shape_from_contours({{on(0, 0), on(0, 0), on(10, 0), off(5, 5)}});
    ASSERT_EQ(s[0].size(), 2u);
    EXPECT_EQ(s[0][1].kind, 1);
    EXPECT_EQ(s[0][1].p2.x, 0.0);
    // Two on-curve points go there and back; one point or coincident points
    // make nothing.
    s = shape_from_contours({{on(0, 0), on(4, 0)}, {on(1, 1)}, {on(2, 2), on(2, 2), on(2, 2)}});
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].size(), 2u);
}

}  // namespace
