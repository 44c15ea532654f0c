/*
 * Checks the callouts that label a box's dimensions, from choosing one edge per axis to painting
 * the result. place_callouts turns corner positions into labels with an anchor and a direction,
 * and callout_rect gives a label its rectangle, which the moving and painting checks build on.
 * Those checks need a MeasureScope alive, because their pixel counts assume text ten pixels wide
 * per character.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/dimension_callouts.h"

namespace {

using namespace tarnwick::ui;

int32_t ten_a_char(uint32_t, const char16_t*, size_t n, int32_t, int32_t) { return int32_t(n) * 10; }

// The destructor takes the fixed measure out again even when an ASSERT returns from the test
// early.
struct MeasureScope {
    MeasureScope() {
        set_canvas_text_measure(ten_a_char);
        set_text_margin(0);
    }
    ~MeasureScope() { set_canvas_text_measure(nullptr); }
};

// A box seen from the front and above: face 0-3 in front (nearer), 4-7 behind.
BoxCorners box() {
    BoxCorners c;
    const float xs[8] = {100, 300, 300, 100, 140, 340, 340, 140};
    const float ys[8] = {300, 300, 150, 150, 260, 260, 110, 110};
    for (int i = 0; i < 8; ++i) {
        c.x[i] = xs[i];
        c.y[i] = ys[i];
        c.depth[i] = i < 4 ? 10 : 20;
        c.visible[i] = 1;
    }
    return c;
}

TEST(DimensionCallouts, Placement) {
    std::vector<DimensionLabel> labels = place_callouts(box());
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].axis, 0);
    EXPECT_FLOAT_EQ(labels[0].anchor_y, 300);  // edges (0,1) and (2,3) tie on depth: the first
    EXPECT_EQ(labels[2].axis, 2);
    EXPECT_FLOAT_EQ(labels[2].anchor_y, 110);  // the highest back edge, (6, 7)

    BoxCorners hidden = box();
    for (uint8_t& v : hidden.visible) v = 0;
    EXPECT_TRUE(place_callouts(hidden).empty());
    BoxCorners two = box();
    // Only edge (1, 2) keeps both ends visible, so the other two axes get no label.
    for (int i = 0; i < 8; ++i) two.visible[i] = i == 1 || i == 2;
    two.solid = 0;
    labels = place_callouts(two);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].axis, 1);
    EXPECT_FLOAT_EQ(labels[0].anchor_x, 300);
    EXPECT_FLOAT_EQ(labels[0].dir_y, -1);  // the centre is the anchor itself
}

TEST(DimensionCallouts, RectsAndMoves) {
    MeasureScope measure;
    DimensionLabel l;
    l.line1 = u"X 200 mm";  // 80 px
    l.anchor_x = 100;
    l.anchor_y = 100;
    l.dir_x = 0;
    l.dir_y = -1;
    const Rect one = callout_rect(l);
    EXPECT_EQ(one.height(), 23);
    // 80 pixels of text plus 14 of padding; the two-line label below follows its wider line, 120 +
    // 14.
    EXPECT_EQ(one.width(), 94);
    l.line2 = u"model 150 mm";
    const Rect two = callout_rect(l);
    EXPECT_EQ(two.height(), 38);
    // The second line adds 15 pixels of height, 8 above and 7 below, so the callout grows both
    // ways around its anchor.
    EXPECT_EQ(one.y0 - two.y0, 8);
    EXPECT_EQ(two.width(), 134);

    std::vector<DimensionLabel> edge = {l};
    edge[0].anchor_x = 10;
    keep_callouts_inside(edge, 400, 300);
    // The shift is stored in the anchor, so asking for the rectangle again shows it at the 6-pixel
    // margin.
    EXPECT_EQ(callout_rect(edge[0]).x0, 6);
    std::vector<DimensionLabel> wide = {l};
    keep_callouts_inside(wide, 140, 300);  // 134 + 12 does not fit in 140
    EXPECT_EQ(wide[0].anchor_x, l.anchor_x);

    for (float dir : {1.0f, 0.0f, -1.0f}) {
        std::vector<DimensionLabel> same = {l, l};
        same[1].dir_y = dir;
        same[0].dir_y = dir;
        separate_callouts(same);
        const float moved = same[1].anchor_y - same[0].anchor_y;
        // Identical labels end one height plus a gap apart, 38 + 4. Only a negative direction
        // sends the second one up; zero counts as down.
        EXPECT_EQ(moved, dir < 0 ? -42.0f : 42.0f) << dir;
        EXPECT_EQ(same[0].anchor_y, l.anchor_y);
    }
    const Rect b = callouts_bounds({l, edge[0]});
    EXPECT_EQ(b.x0, 6);
    EXPECT_EQ(b.x1, two.x1);
    DimensionLabel empty;
    EXPECT_TRUE(callouts_bounds({empty}).empty());
}

TEST(DimensionCallouts, Painting) {
    MeasureScope measure;
    DimensionLabel l;
    l.line1 = u"Z 300 mm";
    l.over = 1;
    l.anchor_x = 60;
    l.anchor_y = 40;
    std::vector<uint8_t> px(120 * 80 * 4, 0);
    Canvas canvas = Canvas::over(px.data(), 120, 80);
    Theme theme;
    PaintOutput out;
    paint_callout(canvas, theme, out, l);
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].color.r, theme.error.r);
    EXPECT_EQ(out.runs[0].align, 1);
    const Rect r = callout_rect(l);
    const uint8_t* inside = &px[(size_t(r.y0 + 10) * 120 + size_t(r.x0 + 10)) * 4];
    // The buffer starts at zero, so the channel holds just the background's share: 18 * 0.84 is
    // about 15.
    EXPECT_NEAR(inside[2], 0x12 * 0.84, 2);
    l.over = 0;
    l.line2 = u"model 10 mm";
    PaintOutput out2;
    paint_callout(canvas, theme, out2, l);
    ASSERT_EQ(out2.runs.size(), 2u);
    EXPECT_EQ(out2.runs[0].color.b, theme.info.b);
    EXPECT_EQ(out2.runs[1].style, 0u);
}

}  // namespace
