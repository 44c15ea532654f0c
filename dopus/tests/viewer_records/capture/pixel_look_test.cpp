#include "tarnwick/viewer_records/capture/pixel_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;

uint32_t luma(const PaletteColour& c) { return 299u * c[0] + 587u * c[1] + 114u * c[2]; }

// A picture whose left half is one colour and right half another, opaque.
std::vector<uint8_t> two_halves(uint32_t w, uint32_t h, PaletteColour left, PaletteColour right) {
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const PaletteColour& c = x < w / 2 ? left : right;
            uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
            p[0] = c[2], p[1] = c[1], p[2] = c[0], p[3] = 255;
        }
    return px;
}

LookSettings::Pixel look(int32_t palette, float colours) {
    LookSettings::Pixel p{};
    p.on = true;
    p.palette = palette;
    p.colours = colours;
    return p;
}

TEST(PixelLook, TheFixedPalettesAndTheColourCount) {
    const struct {
        int32_t choice;
        size_t size;
    } cases[] = {{0, 0}, {1, 16}, {2, 32}, {3, 0}, {-1, 0}};
    for (const auto& c : cases) {
        const std::vector<PaletteColour>& p = fixed_pixel_palette(c.choice);
        EXPECT_EQ(p.size(), c.size) << c.choice;
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end(),
                                   [](const PaletteColour& a, const PaletteColour& b) { return luma(a) < luma(b); }))
            << c.choice;
        for (size_t i = 1; i < p.size(); ++i) EXPECT_NE(p[i], p[i - 1]) << c.choice;
    }
    EXPECT_EQ(fixed_pixel_palette(1).front(), (PaletteColour{0, 0, 0}));
    EXPECT_EQ(fixed_pixel_palette(2).back(), (PaletteColour{255, 255, 255}));

    const struct {
        float colours;
        uint32_t count;
    } counts[] = {{16, 16}, {3.6f, 4}, {1, 2}, {0, 2}, {-5, 2}, {300, 256},
                  {std::numeric_limits<float>::quiet_NaN(), 16}};
    for (const auto& c : counts) EXPECT_EQ(pixel_look_colour_count(look(0, c.colours)), c.count) << c.colours;
}

// The made palette is kept for its file, scene and count: the next picture
// of the same key snaps to it even when its own colours differ; a new scene
// or count makes it again; a picture with nothing opaque keeps nothing.
TEST(PixelLook, TheMadePaletteIsKeptForItsFileSceneAndCount) {
    PixelLookCache cache;
    const PixelLookKey key{L"C:\\m\\a.glb", 7, 0};
    std::vector<uint8_t> first = two_halves(8, 4, {10, 20, 30}, {200, 210, 220});
    ASSERT_TRUE(apply_pixel_look(cache, look(0, 2), key, first, 8, 4));
    ASSERT_TRUE(cache.made);
    EXPECT_EQ(cache.palette, (std::vector<PaletteColour>{{10, 20, 30}, {200, 210, 220}}));
    EXPECT_EQ(cache.key.count, 2u);

    // Another picture of the same key: snapped to the kept two colours.
    std::vector<uint8_t> second = two_halves(8, 4, {0, 0, 0}, {255, 255, 255});
    ASSERT_TRUE(apply_pixel_look(cache, look(0, 2), key, second, 8, 4));
    EXPECT_EQ(second[0], 30);   // blue of the dark entry
    EXPECT_EQ(second[2], 10);   // red
    EXPECT_EQ(second[7 * 4 + 2], 200);

    // A fixed palette is not the cache's business.
    std::vector<uint8_t> third = two_halves(8, 4, {1, 1, 1}, {250, 250, 250});
    ASSERT_TRUE(apply_pixel_look(cache, look(1, 2), key, third, 8, 4));
    EXPECT_EQ(third[2], 0);
    EXPECT_EQ(cache.palette.size(), 2u);

    // The scene changed, or the count: made again from the new picture.
    PixelLookKey edited = key;
    edited.scene = 8;
    std::vector<uint8_t> fourth = two_halves(8, 4, {0, 0, 0}, {255, 255, 255});
    ASSERT_TRUE(apply_pixel_look(cache, look(0, 2), edited, fourth, 8, 4));
    EXPECT_EQ(cache.palette, (std::vector<PaletteColour>{{0, 0, 0}, {255, 255, 255}}));
    EXPECT_EQ(pixel_look_palette(cache, look(0, 3), edited, fourth, 8, 4).size(), 2u);
    EXPECT_EQ(cache.key.count, 3u);

    // Nothing opaque: nothing made, nothing kept; a short span is refused.
    PixelLookCache empty;
    std::vector<uint8_t> clear(8 * 4 * 4, 0);
    ASSERT_TRUE(apply_pixel_look(empty, look(0, 4), key, clear, 8, 4));
    EXPECT_FALSE(empty.made);
    std::vector<uint8_t> short_span(8 * 4 * 4 - 4, 99);
    EXPECT_FALSE(apply_pixel_look(empty, look(0, 4), key, short_span, 8, 4));
    EXPECT_EQ(short_span[0], 99);
}

}  // namespace
