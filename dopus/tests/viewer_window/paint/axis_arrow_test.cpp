// The axis overlay's arrow: the shaft to the tip, then a barb to each side
// a quarter of the length back and an eighth across.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "viewer_window/paint/axis_arrow.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

TEST(AxisArrow, TheShaftEndsAtTheTipAndTheBarbsGoBackToEachSide) {
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    ui::Canvas canvas = ui::Canvas::over(pixels.data(), 64, 64);
    const struct {
        float ax, ay, sx, sy, x, y, length;
        AxisSegment shaft, first, second;
    } rows[] = {
        // Along +x from (10, 20), 40 long: tip (50, 20), barbs back to x 40, 5 across.
        {1, 0, 0, 1, 10, 20, 40, {10, 20, 50, 20}, {50, 20, 40, 25}, {50, 20, 40, 15}},
        // Straight up the pane (y down), side to the right.
        {0, -1, 1, 0, 32, 60, 32, {32, 60, 32, 28}, {32, 28, 36, 36}, {32, 28, 28, 36}},
        // A diagonal axis keeps the proportions.
        {0.6f, 0.8f, -0.8f, 0.6f, 0, 0, 10, {0, 0, 6, 8}, {6, 8, 3.5f, 6.75f}, {6, 8, 5.5f, 5.25f}},
        // No length: everything at the start.
        {1, 0, 0, 1, 5, 5, 0, {5, 5, 5, 5}, {5, 5, 5, 5}, {5, 5, 5, 5}},
    };
    for (const auto& r : rows) {
        AxisPainter p{canvas, r.ax, r.ay, r.sx, r.sy, 1.5f, ui::rgb(0xFFFFFF, 1)};
        const std::array<AxisSegment, 3> s = axis_arrow_segments(p, r.x, r.y, r.length);
        const AxisSegment want[3] = {r.shaft, r.first, r.second};
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(s[size_t(k)].x0, want[k].x0) << r.ax << "," << r.ay << " segment " << k;
            EXPECT_FLOAT_EQ(s[size_t(k)].y0, want[k].y0) << r.ax << "," << r.ay << " segment " << k;
            EXPECT_NEAR(s[size_t(k)].x1, want[k].x1, 1e-5f) << r.ax << "," << r.ay << " segment " << k;
            EXPECT_NEAR(s[size_t(k)].y1, want[k].y1, 1e-5f) << r.ax << "," << r.ay << " segment " << k;
        }
    }
    // Drawn: the shaft's middle and the barbs' ends are lit, a point beside
    // the shaft and past the tip is not.
    AxisPainter p{canvas, 1, 0, 0, 1, 1.5f, ui::rgb(0xFFFFFF, 1)};
    draw_axis_arrow(p, 10, 20, 40);
    const auto lit = [&](int x, int y) { return pixels[(size_t(y) * 64 + size_t(x)) * 4 + 1] > 0x40; };
    EXPECT_TRUE(lit(30, 20));
    EXPECT_TRUE(lit(41, 24));
    EXPECT_TRUE(lit(41, 15));
    EXPECT_FALSE(lit(30, 26));
    EXPECT_FALSE(lit(56, 20));
}

}  // namespace
