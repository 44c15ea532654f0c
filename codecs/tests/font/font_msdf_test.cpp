// The pieces of the distance-field bake on hand-made outlines: edge
// colouring, scanline crossings, edge intersections, spike and overlap
// removal, and the field corrections.
#include <gtest/gtest.h>

#include <cmath>

#include "font/msdf.h"
#include "font/overlap.h"

using namespace tarnwick::codecs::font;

namespace {

GlyphContour polygon(const std::vector<Vec2>& points) {
    GlyphContour c;
    for (size_t i = 0; i < points.size(); ++i) c.push_back(line_edge(points[i], points[(i + 1) % points.size()]));
    return c;
}

std::vector<uint8_t> colours(const GlyphContour& c) {
    std::vector<uint8_t> out;
    for (const GlyphEdge& e : c) out.push_back(e.colour);
    return out;
}

TEST(FontMsdf, EdgeColouringSeparatesTheSidesOfEveryCorner) {
    const uint8_t C = colour_cyan, M = colour_magenta, Y = colour_yellow, W = colour_white;
    GlyphShape s = {polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), polygon({{0, 0}, {5, 10}, {10, 0}})};
    // A circle of four quadratics joined smoothly.
    s.push_back({quadratic_edge({10, 0}, {10, 10}, {0, 10}), quadratic_edge({0, 10}, {-10, 10}, {-10, 0}),
                 quadratic_edge({-10, 0}, {-10, -10}, {0, -10}), quadratic_edge({0, -10}, {10, -10}, {10, 0})});
    // A teardrop of a line and a quadratic: one corner, cut into thirds.
    // (The join at (10, 0) turns by less than the corner angle.)
    s.push_back({line_edge({0, 0}, {10, 0}), quadratic_edge({10, 0}, {20, 1}, {0, 0})});
    // A single quadratic that returns to its start.
    s.push_back({quadratic_edge({0, 0}, {10, 10}, {0, 0})});
    color_edges(s);
    EXPECT_EQ(colours(s[0]), (std::vector<uint8_t>{C, M, Y, M}));
    EXPECT_EQ(colours(s[1]), (std::vector<uint8_t>{C, M, Y}));
    EXPECT_EQ(colours(s[2]), (std::vector<uint8_t>{W, W, W, W}));
    EXPECT_EQ(colours(s[3]), (std::vector<uint8_t>{C, C, W, W, M, M}));
    EXPECT_EQ(colours(s[4]), (std::vector<uint8_t>{C, W, M}));
    // The thirds keep the chain closed.
    for (const GlyphContour* c : {&s[3], &s[4]})
        for (size_t i = 0; i < c->size(); ++i) {
            const Vec2 a = (*c)[i].end(), b = (*c)[(i + 1) % c->size()].start();
            EXPECT_NEAR(a.x, b.x, 1e-12);
            EXPECT_NEAR(a.y, b.y, 1e-12);
        }
    GlyphShape again = {polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}})};
    color_edges(again);
    EXPECT_EQ(colours(again[0]), colours(s[0]));
}

TEST(FontMsdf, ScanlinesCrossEachEdgeOnHalfOpenSpans) {
    std::vector<Crossing> out;
    GlyphShape flat = {{line_edge({0, 5}, {10, 5})}};
    scanline_crossings(flat, 5, out);
    EXPECT_TRUE(out.empty());
    // Two upward edges sharing the vertex at y = 5 count once there.
    GlyphShape up = {{line_edge({0, 0}, {0, 5}), line_edge({0, 5}, {1, 10})}};
    scanline_crossings(up, 5, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].x, 0.0);
    EXPECT_EQ(out[0].sign, 1.0);
    // A quadratic peaking at y = 5 is not crossed at its peak, and twice
    // just below it.
    GlyphShape arch = {{quadratic_edge({0, 0}, {5, 10}, {10, 0})}};
    out.clear();
    scanline_crossings(arch, 5, out);
    EXPECT_TRUE(out.empty());
    scanline_crossings(arch, 3.75, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NEAR(out[0].x, 2.5, 1e-9);
    EXPECT_EQ(out[0].sign, 1.0);
    EXPECT_NEAR(out[1].x, 7.5, 1e-9);
    EXPECT_EQ(out[1].sign, -1.0);
}

TEST(FontMsdf, IntersectionsOfLinesAndCurves) {
    std::vector<Hit> hits;
    int64_t budget = intersect_budget;
    intersect_segments(line_edge({0, 0}, {10, 10}), line_edge({0, 10}, {10, 0}), 0, 1, 0, 1, 0, hits, budget);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].t, 0.5);
    EXPECT_EQ(hits[0].s, 0.5);

    hits.clear();
    budget = intersect_budget;
    intersect_segments(line_edge({0, 0}, {10, 0}), line_edge({0, 1}, {10, 1}), 0, 1, 0, 1, 0, hits, budget);
    intersect_segments(line_edge({0, 0}, {10, 0}), line_edge({2, 0}, {5, 0}), 0, 1, 0, 1, 0, hits, budget);
    EXPECT_TRUE(hits.empty());

    // The arch y = 20 t (1 - t) crosses y = 3.75 at x = 2.5 and 7.5.
    const GlyphEdge arch = quadratic_edge({0, 0}, {5, 10}, {10, 0});
    budget = intersect_budget;
    intersect_segments(arch, line_edge({-1, 3.75}, {11, 3.75}), 0, 1, 0, 1, 0, hits, budget);
    // Each crossing is found at the end of a subdivision to 1e-4 boxes; a
    // crossing can come out of two neighbouring boxes.
    ASSERT_GE(hits.size(), 2u);
    ASSERT_LE(hits.size(), 4u);
    bool left = false, right = false;
    for (const Hit& h : hits) {
        EXPECT_NEAR(arch.point(h.t).y, 3.75, 1e-3);
        left = left || std::fabs(arch.point(h.t).x - 2.5) < 1e-3;
        right = right || std::fabs(arch.point(h.t).x - 7.5) < 1e-3;
    }
    EXPECT_TRUE(left && right);

    // Boxes touching at a corner are still searched; a budget of 1 runs
    // only the first visit.
    hits.clear();
    budget = intersect_budget;
    intersect_segments(line_edge({0, 0}, {1, 1}), line_edge({1, 1}, {2, 0}), 0, 1, 0, 1, 0, hits, budget);
    EXPECT_EQ(hits.size(), 1u);
    hits.clear();
    budget = 1;
    intersect_segments(arch, line_edge({-1, 3.75}, {11, 3.75}), 0, 1, 0, 1, 0, hits, budget);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(budget, 0);
}

double area(const GlyphShape& s) {
    // Shoelace over the edges' end points (lines only here).
    double a = 0;
    for (const GlyphContour& c : s)
        for (const GlyphEdge& e : c) a += cross(e.start(), e.end());
    return a / 2;
}

TEST(FontMsdf, OverlapsMergeIntoTheOutlineOfTheFilledArea) {
    // Two clockwise squares overlapping by a quarter: the union's boundary
    // has eight edges and an area of 100 + 100 - 25.
    const GlyphShape two = {polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), polygon({{5, 5}, {5, 15}, {15, 15}, {15, 5}})};
    const GlyphShape merged = remove_overlaps(two, without_spikes(two));
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size(), 8u);
    EXPECT_NEAR(std::fabs(area(merged)), 175, 1e-9);
    for (size_t i = 0; i < merged[0].size(); ++i) {
        const Vec2 a = merged[0][i].end(), b = merged[0][(i + 1) % merged[0].size()].start();
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
    // A contour inside another of the same direction disappears.
    const GlyphShape nested = {polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), polygon({{2, 2}, {2, 8}, {8, 8}, {8, 2}})};
    const GlyphShape outer = remove_overlaps(nested, without_spikes(nested));
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_NEAR(std::fabs(area(outer)), 100, 1e-9);
    // A hole wound the other way (a letter O) stays, untouched.
    const GlyphShape ring = {polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}}), polygon({{2, 2}, {8, 2}, {8, 8}, {2, 8}})};
    const GlyphShape kept = remove_overlaps(ring, without_spikes(ring));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1][0].p0.x, 2.0);
    EXPECT_EQ(kept[1][0].p1.x, 8.0);
}

TEST(FontMsdf, SpikesAndSlivers) {
    // A spike out to (20, 5) and back along the same line vanishes; a line
    // shorter than 0.001 is dropped.
    GlyphShape spiky = {{line_edge({0, 0}, {0, 10}), line_edge({0, 10}, {10, 10}), line_edge({10, 10}, {10, 5}),
                         line_edge({10, 5}, {20, 5}), line_edge({20, 5}, {10, 5}), line_edge({10, 5}, {10, 5.0005}),
                         line_edge({10, 5.0005}, {10, 0}), line_edge({10, 0}, {0, 0})}};
    GlyphShape clean = without_spikes(spiky);
    ASSERT_EQ(clean.size(), 1u);
    for (const GlyphEdge& e : clean[0]) EXPECT_LE(e.p0.x, 10.0);
    // Out and back by different lengths leaves the remainder as one line.
    GlyphShape partial = {{line_edge({0, 0}, {10, 0}), line_edge({10, 0}, {4, 0})}};
    GlyphShape rest = without_spikes(partial);
    ASSERT_EQ(rest.size(), 1u);
    ASSERT_EQ(rest[0].size(), 1u);
    EXPECT_EQ(rest[0][0].p1.x, 4.0);
    GlyphShape there_and_back = {{line_edge({0, 0}, {4, 0}), line_edge({4, 0}, {0, 0})}};
    EXPECT_TRUE(without_spikes(there_and_back).empty());
}

TEST(FontMsdf, FieldCorrections) {
    // A 2 x 1 field over the square (0, 0)-(2, 1) at scale 1: the left texel
    // outside (centre (-0.5, 0.5)) with a median above 0.5 is flipped, the
    // right one inside is left alone; exact 0.5 never flips.
    const GlyphShape square = {polygon({{0, 0}, {0, 1}, {2, 1}, {2, 0}})};
    Placement p;
    p.x0 = -1;
    p.range = 2;
    p.width = 2;
    p.height = 1;
    Field field = {0.7f, 0.8f, 0.6f, 0.4f, 0.7f, 0.8f, 0.6f, 0.5f};
    correct_signs(field, square, p);
    EXPECT_FLOAT_EQ(field[0], 0.3f);
    EXPECT_FLOAT_EQ(field[1], 1.0f - 0.8f);
    EXPECT_FLOAT_EQ(field[3], 0.4f);
    EXPECT_FLOAT_EQ(field[4], 0.7f);
    EXPECT_FLOAT_EQ(field[7], 0.5f);

    // One texel has no neighbours: neither pass changes it.
    Placement one;
    one.range = 6;
    one.width = one.height = 1;
    Field single = {0.9f, 0.1f, 0.4f, 0.6f};
    correct_errors(single, one);
    correct_artifacts(single, one);
    EXPECT_EQ(single, (Field{0.9f, 0.1f, 0.4f, 0.6f}));

    // Two texels whose midpoint has its median and alpha on opposite sides
    // fall back to alpha.
    Placement pair;
    pair.range = 6;
    pair.width = 2;
    pair.height = 1;
    Field f2 = {0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f, 0.2f, 0.2f};
    correct_artifacts(f2, pair);
    EXPECT_EQ(f2, (Field{0.1f, 0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.2f}));

    // A neighbour whose channels are all equal never clashes.
    Field f3 = {0.9f, 0.1f, 0.5f, 0.5f, 0.3f, 0.3f, 0.3f, 0.3f};
    correct_errors(f3, pair);
    EXPECT_FLOAT_EQ(f3[0], 0.9f);
}

}  // namespace
