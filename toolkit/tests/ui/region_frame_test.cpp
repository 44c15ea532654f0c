#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/ui/region_frame.h"

namespace {

using namespace tarnwick::ui;

TEST(RegionFrame, HitsAndDrags) {
    const RegionRect r{100, 100, 300, 200};
    struct Hit {
        float x, y;
        int32_t code;
    };
    for (const Hit& h : std::vector<Hit>{{105, 108, 1}, {200, 92, 2}, {300, 200, 5}, {111, 150, 8}, {112, 150, 9},
                                         {150, 110, 9}, {100, 89, 1}, {100, 88, 0}, {89, 150, 8}, {88, 150, 0}})
        EXPECT_EQ(region_hit(r, h.x, h.y), h.code) << h.x << "," << h.y;
    // Within 11 px of the corner and of the top edge's handle: the corner wins.
    const RegionRect small{100, 100, 120, 140};
    EXPECT_EQ(region_hit(small, 109, 100), 1);
    EXPECT_EQ(region_hit({100, 100, 100, 200}, 100, 150), 0);  // zero width
    EXPECT_EQ(region_hit({300, 100, 100, 200}, 200, 150), 0);  // empty as stored

    struct Drag {
        int32_t code;
        float dx, dy;
        RegionRect expected;
    };
    const std::vector<Drag> drags = {
        {8, 250, 0, {300, 100, 350, 200}},  // the left edge 50 px past the right one flips
        {8, 200, 0, {300, 100, 304, 200}},  // exactly onto it: the 4 px minimum
        {1, -10, -20, {90, 80, 300, 200}},
        {6, 0, 5, {100, 100, 300, 205}},
        {0, 40, 40, {100, 100, 300, 200}},
    };
    for (const Drag& d : drags) {
        const RegionRect got = region_drag(r, d.code, d.dx, d.dy);
        EXPECT_EQ(got.left, d.expected.left) << d.code;
        EXPECT_EQ(got.top, d.expected.top) << d.code;
        EXPECT_EQ(got.right, d.expected.right) << d.code;
        EXPECT_EQ(got.bottom, d.expected.bottom) << d.code;
    }
    const RegionRect thin = region_drag({10, 10, 12, 11}, 9, 5, 5);  // moving keeps a size under 4
    EXPECT_EQ(thin.right - thin.left, 2);
    EXPECT_EQ(thin.bottom - thin.top, 1);

    const Rect dirty = region_dirty_bounds({10.4f, 50.5f, 160, 80});
    EXPECT_EQ(dirty.x0, 10 - 19);
    EXPECT_EQ(dirty.y0, 51 - 47);
    EXPECT_EQ(dirty.x1, 160 + 19);
    EXPECT_EQ(dirty.y1, 80 + 19);
    EXPECT_TRUE(region_dirty_bounds({5, 5, 5, 9}).empty());
    // A frame narrower than its size pill repaints the whole pill.
    EXPECT_EQ(region_dirty_bounds({200, 200, 240, 230}).x1, 200 + 104);
    EXPECT_EQ(format_pixel_size(1920, 1080), u"1920 x 1080");
}

TEST(RegionFrame, Painting) {
    const int32_t w = 80, h = 60;
    std::vector<uint8_t> px(size_t(w) * h * 4, 0);
    Canvas canvas = Canvas::over(px.data(), w, h);
    PaintOutput out;
    paint_region(canvas, out, {20, 10, 60, 50}, 5, 0, u"40 x 40");
    auto at = [&](int32_t x, int32_t y) { return &px[(size_t(y) * w + size_t(x)) * 4]; };
    // The active bottom-right handle is amber, the others white.
    EXPECT_EQ(at(60, 50)[2], 0xE8);
    EXPECT_EQ(at(60, 50)[1], 0xA3);
    EXPECT_EQ(at(20, 10)[0], 255);
    EXPECT_EQ(at(40, 40)[0], 0);  // the inside below the pill is left alone
    // The pill does not fit above a frame 10 px from the top: inside, 6 px down.
    ASSERT_EQ(out.runs.size(), 1u);
    EXPECT_EQ(out.runs[0].y0, 16);
    EXPECT_EQ(out.runs[0].x0, 28);
    EXPECT_EQ(out.runs[0].x1, 20 + 104 - 8);
    EXPECT_EQ(out.runs[0].text, u"40 x 40");
    PaintOutput above;
    paint_region(canvas, above, {20, 40, 60, 58}, 0, 0, u"x");
    ASSERT_EQ(above.runs.size(), 1u);
    EXPECT_EQ(above.runs[0].y0, 12);
    PaintOutput none;
    std::vector<uint8_t> before = px;
    paint_region(canvas, none, {20, 10, 20, 50}, 0, 0, u"x");
    EXPECT_TRUE(none.runs.empty());
    EXPECT_EQ(px, before);
}

}  // namespace
