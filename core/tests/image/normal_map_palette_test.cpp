#include <gtest/gtest.h>

#include "tarnwick/image/normal_map.h"
#include "tarnwick/image/palette.h"

using namespace tarnwick;

TEST(NormalMap, BlueFromRedAndGreen) {
    // Five pixels so both the four-wide loop and the remainder run; a
    // trailing partial pixel stays untouched.
    std::vector<uint8_t> px = {128, 128, 0, 7, 255, 128, 0, 7, 255, 255, 0, 7, 0, 128, 0, 7, 128, 128, 0, 7, 1, 2, 3};
    complete_normal_z_u8(px.data(), px.size());
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[6], 128);
    EXPECT_EQ(px[10], 128);  // outside the unit circle: z = 0
    EXPECT_EQ(px[14], 128);
    EXPECT_EQ(px[18], 255);
    EXPECT_EQ(px[3], 7);
    EXPECT_EQ(px[22], 3);
    std::vector<float> f = {0.5f, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 1, 0, 1, 0.5f, 0.5f, 0, 1, 0.5f, 1, 0, 1};
    complete_normal_z(f.data(), 5, 1);
    EXPECT_FLOAT_EQ(f[2], 1.0f);
    EXPECT_FLOAT_EQ(f[6], 0.5f);
    EXPECT_FLOAT_EQ(f[10], 0.5f);
    EXPECT_FLOAT_EQ(f[14], 1.0f);
    EXPECT_FLOAT_EQ(f[18], 0.5f);
}

namespace {

// Premultiplied BGRA from straight RGB and alpha.
std::vector<uint8_t> frame(std::initializer_list<std::array<uint8_t, 4>> rgba) {
    std::vector<uint8_t> out;
    for (const auto& c : rgba)
        out.insert(out.end(), {uint8_t(c[2] * c[3] / 255), uint8_t(c[1] * c[3] / 255), uint8_t(c[0] * c[3] / 255), c[3]});
    return out;
}

}  // namespace

TEST(Palette, Extraction) {
    EXPECT_TRUE(extract_palette(frame({{9, 9, 9, 0}, {9, 9, 9, 127}}), 2, 1, 4).empty());
    EXPECT_TRUE(extract_palette(frame({{9, 9, 9, 255}}), 1, 1, 0).empty());
    EXPECT_TRUE(extract_palette(frame({{9, 9, 9, 255}}), 2, 1, 4).empty());  // span too short
    const auto one = extract_palette(frame({{10, 20, 30, 255}, {10, 20, 30, 255}}), 2, 1, 8);
    EXPECT_EQ(one, (std::vector<PaletteColour>{{10, 20, 30}}));
    const auto two = extract_palette(frame({{255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}), 2, 2, 2);
    EXPECT_EQ(two, (std::vector<PaletteColour>{{0, 0, 0}, {255, 255, 255}}));
}

TEST(Palette, Application) {
    // Empty palette: straight colours, alpha all-or-nothing.
    std::vector<uint8_t> px = frame({{200, 100, 50, 128}, {200, 100, 50, 127}});
    apply_palette(px, 2, 1, {}, {});
    EXPECT_EQ(px[3], 255);
    EXPECT_NEAR(px[2], 200, 2);
    EXPECT_EQ(px[7], 0);
    EXPECT_EQ(px[4], 0);
    // Equal distance goes to the earlier (darker) entry.
    EXPECT_EQ(nearest_palette_colour(128, 128, 128, {{0, 0, 0}, {0, 0, 0}}), (PaletteColour{0, 0, 0}));
    const std::vector<PaletteColour> pal = {{10, 10, 10}, {250, 250, 250}};
    EXPECT_EQ(nearest_palette_colour(130, 130, 130, {{100, 100, 100}, {160, 160, 160}}), (PaletteColour{100, 100, 100}));
    // Outline: the four neighbours of one opaque pixel, not the diagonals.
    std::vector<uint8_t> grid(9 * 4, 0);
    grid[4 * 4 + 3] = 255;
    grid[4 * 4 + 0] = grid[4 * 4 + 1] = grid[4 * 4 + 2] = 255;
    apply_palette(grid, 3, 3, pal, {0, 1});
    for (int i = 0; i < 9; ++i) {
        const bool side = i == 1 || i == 3 || i == 5 || i == 7;
        EXPECT_EQ(grid[size_t(i) * 4 + 3], (side || i == 4) ? 255 : 0) << i;
        if (side) {
            EXPECT_EQ(grid[size_t(i) * 4], 10) << i;
        }
    }
    EXPECT_EQ(grid[4 * 4], 250);
}
