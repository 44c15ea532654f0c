// The pane's utilities: a region copied out of the last frame (grey where
// it lies outside), the light grid's columns and its pale colours.
#include <gtest/gtest.h>

#include <vector>

#include "viewer_window/pane/pane_utilities.h"

namespace {

using namespace tarnwick::dopus;

TEST(PaneUtilities, ARegionOfTheFrame) {
    // A 4 x 2 frame whose pixel (x, y) is (x, y, 9, 0).
    std::vector<uint8_t> frame;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) frame.insert(frame.end(), {uint8_t(x), uint8_t(y), 9, 0});
    auto pixel = [](const std::vector<uint8_t>& out, int w, int x, int y) {
        const uint8_t* p = out.data() + (y * w + x) * 4;
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    using P = std::vector<int>;
    const P grey{32, 32, 32, 255}, grey_row{32, 32, 32, 32};

    // Wholly inside: the colours, made opaque.
    std::vector<uint8_t> inside(2 * 2 * 4);
    copy_frame_region(inside, frame, true, 4, 2, RECT{1, 0, 3, 2});
    EXPECT_EQ(pixel(inside, 2, 0, 0), (P{1, 0, 9, 255}));
    EXPECT_EQ(pixel(inside, 2, 1, 1), (P{2, 1, 9, 255}));

    // Half outside to the right and below.
    std::vector<uint8_t> half(4 * 4 * 4);
    copy_frame_region(half, frame, true, 4, 2, RECT{2, 0, 6, 4});
    EXPECT_EQ(pixel(half, 4, 0, 0), (P{2, 0, 9, 255}));
    EXPECT_EQ(pixel(half, 4, 1, 1), (P{3, 1, 9, 255}));
    EXPECT_EQ(pixel(half, 4, 2, 0), grey) << "a column past the frame";
    EXPECT_EQ(pixel(half, 4, 0, 2), grey_row) << "a row past the frame";
    EXPECT_EQ(pixel(half, 4, 3, 3), grey_row);

    // Above and left of the frame.
    std::vector<uint8_t> before(2 * 2 * 4);
    copy_frame_region(before, frame, true, 4, 2, RECT{-1, -1, 1, 1});
    EXPECT_EQ(pixel(before, 2, 0, 0), grey_row);
    EXPECT_EQ(pixel(before, 2, 0, 1), grey);
    EXPECT_EQ(pixel(before, 2, 1, 1), (P{0, 0, 9, 255}));

    // No frame, or one of another size: all grey.
    for (const bool valid : {false, true}) {
        std::vector<uint8_t> none(2 * 2 * 4, 7);
        copy_frame_region(none, frame, valid, valid ? 3 : 4, 2, RECT{0, 0, 2, 2});
        for (uint8_t b : none) EXPECT_EQ(b, 32);
    }
}

TEST(PaneUtilities, TheLightGrid) {
    struct Columns {
        uint64_t items;
        double width, depth;
        uint64_t columns;
    };
    const Columns columns[] = {{10, 1, 1, 3}, {0, 1, 1, 1},  {10, 4, 1, 6}, {2, 100, 1, 2},
                               {10, 1, 0, 10}, {10, 0, 1, 1}, {10, 0, 0, 4}, {9, -1, -1, 3}};
    for (const Columns& c : columns)
        EXPECT_EQ(grid_columns(c.items, c.width, c.depth), c.columns) << c.items << " over " << c.width << " x " << c.depth;

    struct Hue {
        float hue, red, green, blue;
    };
    const Hue hues[] = {{0, 1, 0.5f, 0.5f}, {2, 0.5f, 1, 0.5f}, {4, 0.5f, 0.5f, 1}, {1, 1, 1, 0.5f}};
    for (const Hue& h : hues) {
        EXPECT_FLOAT_EQ(pastel_channel(h.hue, 5), h.red) << h.hue;
        EXPECT_FLOAT_EQ(pastel_channel(h.hue, 3), h.green) << h.hue;
        EXPECT_FLOAT_EQ(pastel_channel(h.hue, 1), h.blue) << h.hue;
    }
}

}  // namespace
