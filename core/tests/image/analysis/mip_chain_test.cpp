#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/image/analysis/mip_chain.h"

using namespace tarnwick;

namespace {

// A picture of one grey value a pixel (alpha 1), row by row.
Image greys(uint32_t w, uint32_t h, std::vector<float> values) {
    Image img;
    img.width = w;
    img.height = h;
    for (float v : values) img.pixels.insert(img.pixels.end(), {v, v, v, 1.0f});
    return img;
}

Image flat(uint32_t w, uint32_t h, float v) { return greys(w, h, std::vector<float>(size_t(w) * h, v)); }

}  // namespace

TEST(MipChain, LevelSizes) {
    struct Case {
        uint32_t w, h;
        size_t levels;
        uint32_t last_w, last_h;
    } cases[] = {
        {5, 1, 3, 1, 1},          // 5 x 1, 2 x 1, 1 x 1
        {1, 1, 1, 1, 1},          // nothing to halve
        {4096, 2, 13, 1, 1},      // 4096 halves twelve times to 1
        {65536, 2, 16, 2, 1},     // the 16-level cap ends it at 2 x 1
        {3, 7, 3, 1, 1},          // 3 x 7, 1 x 3, 1 x 1
    };
    for (const Case& c : cases) {
        const std::vector<Image> chain = build_mip_chain(flat(c.w, c.h, 0.5f), false);
        ASSERT_EQ(chain.size(), c.levels) << c.w << "x" << c.h;
        EXPECT_EQ(chain.back().width, c.last_w);
        EXPECT_EQ(chain.back().height, c.last_h);
        for (const Image& level : chain) EXPECT_NEAR(level.pixels[0], 0.5f, 1e-6f);
    }
    const std::vector<Image> five = build_mip_chain(flat(5, 1, 0.5f), true);
    ASSERT_EQ(five.size(), 3u);
    EXPECT_EQ(five[1].width, 2u);
    EXPECT_TRUE(build_mip_chain(Image{}, false).empty());
    Image short_of_pixels = flat(2, 2, 1);
    short_of_pixels.pixels.pop_back();
    EXPECT_TRUE(build_mip_chain(short_of_pixels, false).empty());
}

TEST(MipChain, BoxWeights) {
    // Three pixels to two: each output covers one and a half (weights 1 and
    // 0.5).
    Image three = greys(3, 1, {0, 3, 6});
    three.transfer = 2;
    three.two_channel = 1;
    const Image two = downscale_box(three, 2, 1, false);
    ASSERT_EQ(two.pixels.size(), 8u);
    EXPECT_FLOAT_EQ(two.pixels[0], 1.0f);  // (0 x 1 + 3 x 0.5) / 1.5
    EXPECT_FLOAT_EQ(two.pixels[4], 5.0f);  // (3 x 0.5 + 6 x 1) / 1.5
    EXPECT_FLOAT_EQ(two.pixels[3], 1.0f);
    EXPECT_EQ(two.transfer, 2u);
    EXPECT_EQ(two.two_channel, 1u);
    // Upward: one pixel to three repeats it.
    const Image up = downscale_box(greys(1, 1, {0.25f}), 3, 1, false);
    EXPECT_FLOAT_EQ(up.pixels[8], 0.25f);

    // sRGB mode clamps 4.0 to 1 before averaging; linear mode keeps it.
    const Image bright = greys(2, 1, {4.0f, 0.0f});
    EXPECT_FLOAT_EQ(downscale_box(bright, 1, 1, false).pixels[0], 2.0f);
    const float srgb = downscale_box(bright, 1, 1, true).pixels[0];
    EXPECT_NEAR(srgb, 0.2140f, 0.001f);  // the linear value of sRGB 0.5
    // Black and white average to sRGB mid-grey, not linear 0.5.
    EXPECT_NEAR(downscale_box(greys(2, 1, {1.0f, 0.0f}), 1, 1, true).pixels[0], 0.2140f, 0.001f);

    EXPECT_TRUE(downscale_box(three, 0, 1, false).pixels.empty());
    EXPECT_TRUE(downscale_box(three, 65536, 65536, false).pixels.empty());
}

TEST(MipChain, TablesFollowTheCurves) {
    for (float x : {0.0f, 0.002f, 0.04f, 0.2f, 0.5f, 0.9f, 1.0f}) {
        const double enc = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
        EXPECT_NEAR(srgb_encode_table(x), enc, 0.002) << x;
        EXPECT_NEAR(srgb_decode_table(float(enc)), x, 0.001) << x;
    }
    EXPECT_EQ(srgb_encode_table(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(srgb_encode_table(7.0f), 1.0f);
    EXPECT_EQ(srgb_encode_table(std::nanf("")), 0.0f);
}

TEST(MipChain, DetailLostAndMeanDifference) {
    const Image level = greys(2, 1, {0, 1});
    const Image next = greys(1, 1, {0.5f});
    EXPECT_FLOAT_EQ(mip_detail_lost(level, next), 0.5f);
    // Alpha does not count.
    Image clear = next;
    clear.pixels[3] = 0;
    EXPECT_FLOAT_EQ(mip_detail_lost(level, clear), 0.5f);
    EXPECT_EQ(mip_detail_lost(level, Image{}), 0.0f);

    EXPECT_EQ(mip_mean_difference(level, level), 0.0f);
    EXPECT_EQ(mip_mean_difference(level, next), 0.0f);  // sizes differ
    EXPECT_FLOAT_EQ(mip_mean_difference(greys(2, 1, {0, 1}), greys(2, 1, {1, 1})), 0.5f);

    // "Linear vs sRGB": a hard black-white edge loses differently in the two
    // modes; a flat picture loses nothing in either.
    const Image edge = greys(4, 1, {0, 0, 1, 1});
    const Image odd = greys(3, 1, {0, 1, 0});
    const std::vector<Image> linear = build_mip_chain(odd, false);
    const Image other = downscale_box(odd, linear[1].width, linear[1].height, true);
    EXPECT_GT(mip_mean_difference(linear[1], other), 0.1f);
    EXPECT_EQ(mip_detail_lost(edge, downscale_box(edge, 2, 1, true)), 0.0f);
}

TEST(MipChain, NearestEnlargement) {
    Image small = greys(2, 1, {0.1f, 0.9f});
    small.transfer = 1;
    const Image big = upscale_nearest(small, 4, 2);
    ASSERT_EQ(big.pixels.size(), 4u * 2 * 4);
    const float expected[8] = {0.1f, 0.1f, 0.9f, 0.9f, 0.1f, 0.1f, 0.9f, 0.9f};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(big.pixels[i * 4], expected[i]) << i;
    EXPECT_EQ(big.transfer, 1u);
    EXPECT_TRUE(upscale_nearest(small, 0, 2).pixels.empty());
    EXPECT_TRUE(upscale_nearest(Image{}, 4, 2).pixels.empty());
}
