#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "tarnwick/image/analysis/exposure_analysis.h"

using namespace tarnwick;

namespace {

Image filled(uint32_t w, uint32_t h, float r, float g, float b) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        img.pixels[i * 4] = r;
        img.pixels[i * 4 + 1] = g;
        img.pixels[i * 4 + 2] = b;
        img.pixels[i * 4 + 3] = 1;
    }
    return img;
}

void set_pixel(Image& img, uint32_t x, uint32_t y, float r, float g, float b) {
    float* p = img.pixels.data() + (size_t(y) * img.width + x) * 4;
    p[0] = r, p[1] = g, p[2] = b;
}

}  // namespace

TEST(ExposureAnalysis, InvalidPicturesGiveTheZeroResult) {
    // 65536 x 16384 x 4 floats is 2^32: in 32 bits it would match an empty
    // array and the passes would read past it.
    const std::vector<float> three(3, 1.0f), eight(8, 1.0f);
    struct Case {
        uint32_t w, h;
        std::span<const float> rgba;
    } cases[] = {{0, 0, {}}, {65536, 16384, {}}, {1, 1, three}, {1, 1, eight}, {0, 2, eight}};
    for (const Case& c : cases) {
        const ExposureAnalysis a = analyse_exposure(c.w, c.h, c.rgba);
        EXPECT_FALSE(a.valid) << c.w << "x" << c.h;
        EXPECT_EQ(a.pixels, 0u);
        EXPECT_EQ(a.width, 0u);
        EXPECT_EQ(a.luminance_histogram[0], 0u);
        EXPECT_EQ(clipped_high_share(a, {}), 0.0f);
        EXPECT_EQ(clipped_low_share(a, {}), 0.0f);
    }
}

TEST(ExposureAnalysis, BlackGreyAndDamagedChannels) {
    const ExposureAnalysis black = analyse_exposure(filled(64, 64, 0, 0, 0));
    ASSERT_TRUE(black.valid);
    EXPECT_EQ(black.luminance_histogram[0], 64u * 64);
    EXPECT_EQ(black.channel_histogram[0], 64u * 64);
    EXPECT_EQ(black.peak, 0.0f);
    EXPECT_EQ(black.darkest, 0.0f);
    EXPECT_EQ(black.dynamic_range, 0.0f);
    EXPECT_EQ(black.region_pixels, 0u);
    EXPECT_EQ(black.energy_share, 0.0f);
    EXPECT_FALSE(black.over_white);

    // Middle grey lies 18 stops above the histogram's foot: bin 64.
    const ExposureAnalysis grey = analyse_exposure(filled(9, 4, 0.18f, 0.18f, 0.18f));
    EXPECT_EQ(grey.luminance_histogram[64], 36u);
    EXPECT_EQ(grey.channel_histogram[64], 36u);
    EXPECT_NEAR(grey.scene_ev, 0.0f, 0.001f);
    EXPECT_NEAR(grey.mean, 0.18f, 1e-6f);
    EXPECT_NEAR(grey.log_mean, 0.18f, 0.0001f);
    EXPECT_EQ(grey.region_pixels, 36u);
    EXPECT_NEAR(grey.energy_share, 1.0f, 1e-6f);
    EXPECT_FALSE(grey.direction_valid);

    // NaN, negative and infinite channels count as 0 in the statistics.
    Image damaged = filled(4, 1, 0, 0, 0);
    set_pixel(damaged, 1, 0, std::numeric_limits<float>::quiet_NaN(), -5.0f, 0.5f);
    set_pixel(damaged, 2, 0, std::numeric_limits<float>::infinity(), 0, 0);
    const ExposureAnalysis d = analyse_exposure(damaged);
    EXPECT_FLOAT_EQ(d.peak, 0.0722f * 0.5f);
    EXPECT_EQ(d.peak_x, 1u);
    EXPECT_TRUE(std::isfinite(d.mean));
    EXPECT_EQ(d.darkest, 0.0f);
}

TEST(ExposureAnalysis, BrightestRegionAndDirection) {
    // A bright spot at the top row's centre of a 2:1 map points straight up;
    // the same spot in a 2048 x 1000 picture claims no direction.
    for (uint32_t h : {1024u, 1000u}) {
        Image map = filled(2048, h, 0.1f, 0.1f, 0.1f);
        set_pixel(map, 1024, 0, 1000, 1000, 1000);
        set_pixel(map, 1023, 0, 1000, 1000, 1000);
        const ExposureAnalysis a = analyse_exposure(map);
        ASSERT_TRUE(a.valid);
        EXPECT_NEAR(a.peak, 1000.0f, 0.01f);
        EXPECT_EQ(a.peak_x, 1023u);  // the first of the two equal peaks
        EXPECT_EQ(a.peak_y, 0u);
        EXPECT_EQ(a.region_pixels, 2u);
        EXPECT_TRUE(a.over_white);
        EXPECT_GT(a.energy_share, 0.0f);
        EXPECT_LT(a.energy_share, 1.0f);
        if (h == 1024) {
            EXPECT_TRUE(a.direction_valid);
            EXPECT_GT(a.elevation, 89.5f);
            EXPECT_GT(a.solid_angle, 0.0f);
        } else {
            EXPECT_FALSE(a.direction_valid);
            EXPECT_EQ(a.elevation, 0.0f);
            EXPECT_EQ(a.solid_angle, 0.0f);
        }
    }
    // A spot on the horizon at the map's centre column looks along +x
    // (azimuth 0); a quarter turn on, along +z (azimuth 90).
    Image map = filled(512, 256, 0, 0, 0);
    set_pixel(map, 255, 127, 50, 50, 50);
    set_pixel(map, 384, 128, 49, 49, 49);
    const ExposureAnalysis a = analyse_exposure(map);
    EXPECT_EQ(a.region_pixels, 2u);
    EXPECT_NEAR(a.elevation, 0.0f, 1.0f);
    EXPECT_NEAR(a.azimuth, 45.0f, 1.5f);
}

TEST(ExposureAnalysis, ThreadCountsAndBandsAgree) {
    struct Case {
        uint32_t w, h, hardware, threads;
    } cases[] = {{0, 0, 8, 1},      {1000, 0, 8, 1},     {255, 256, 8, 1}, {65536, 31, 8, 1},
                 {1024, 1024, 8, 8}, {4096, 64, 16, 2}, {2048, 1024, 0, 1}, {2048, 1024, 64, 32}};
    for (const Case& c : cases)
        EXPECT_EQ(analysis_thread_count(c.w, c.h, c.hardware), c.threads) << c.w << "x" << c.h << " on " << c.hardware;

    // A picture split over bands counts every pixel once, with sums that do
    // not depend on how the rows were cut.
    Image img = filled(512, 256, 0.18f, 0.18f, 0.18f);
    for (uint32_t y = 0; y < 256; ++y) set_pixel(img, y, y, 0.72f, 0.72f, 0.72f);
    const ExposureAnalysis a = analyse_exposure(img);
    uint64_t counted = 0;
    for (uint32_t c : a.luminance_histogram) counted += c;
    EXPECT_EQ(counted, 512u * 256);
    EXPECT_EQ(a.luminance_histogram[64], 512u * 256 - 256);
    EXPECT_EQ(a.luminance_histogram[71], 256u);  // two stops up: 64 + 2 / 0.28125
    EXPECT_NEAR(a.mean, (0.18 * (512 * 256 - 256) + 0.72 * 256) / (512 * 256), 1e-6);
    EXPECT_EQ(a.region_pixels, 256u);
}

TEST(ExposureAnalysis, ClippedShares) {
    // A quarter black, a quarter far over white, half middle grey: under the
    // linear curve at 0 EV a quarter clips each way; at -10 EV nothing clips
    // high.
    Image img = filled(4, 4, 0.18f, 0.18f, 0.18f);
    for (uint32_t x = 0; x < 4; ++x) {
        set_pixel(img, x, 0, 0, 0, 0);
        set_pixel(img, x, 1, 100, 0, 0);  // one channel is enough to clip
    }
    const ExposureAnalysis a = analyse_exposure(img);
    ExposureState tone;
    tone.tonemap_op = 0;
    EXPECT_NEAR(clipped_high_share(a, tone), 0.25f, 1e-6f);
    EXPECT_NEAR(clipped_low_share(a, tone), 0.25f, 1e-6f);
    tone.ev = -10;
    EXPECT_NEAR(clipped_high_share(a, tone), 0.0f, 1e-6f);
    EXPECT_GE(clipped_low_share(a, tone), 0.25f);
}

TEST(ExposureAnalysis, StopColourRamp) {
    struct Case {
        float stops;
        StopColour colour;
    } cases[] = {{-8, {82, 58, 138}},   {-20, {82, 58, 138}},  {-3, {63, 140, 191}},
                 {0, {142, 142, 142}},  {0.5f, {119, 165, 123}}, {6, {250, 250, 250}},
                 {40, {250, 250, 250}}, {std::numeric_limits<float>::quiet_NaN(), {82, 58, 138}}};
    for (const Case& c : cases) EXPECT_EQ(stop_colour(c.stops), c.colour) << c.stops;
}

TEST(ExposureAnalysis, FalseColourView) {
    Image img = filled(2, 1, 0.18f, 0.18f, 0.18f);
    set_pixel(img, 1, 0, 0.18f * 128, 0.18f * 128, 0.18f * 128);  // seven stops up
    const uint32_t background = 0x11223344;
    // Within one step of a colour: the ramp cuts to integers, and the fast
    // logarithm puts middle grey a hair above 0 stops.
    auto near = [](const uint8_t* px, std::array<uint8_t, 4> want) {
        for (int c = 0; c < 4; ++c)
            if (std::abs(int(px[c]) - int(want[c])) > 1) return false;
        return true;
    };
    const std::array<uint8_t, 4> grey = {142, 142, 142, 255}, white = {250, 250, 250, 255};
    const std::array<uint8_t, 4> back = {0x44, 0x33, 0x22, 0x11};
    // Scale 1: columns 0 and 1 show the picture, column 2 lies outside.
    std::vector<uint8_t> v = false_colour_view(img, 3, 2, 0, 0, 1, 0, background);
    ASSERT_EQ(v.size(), 3u * 2 * 4);
    EXPECT_TRUE(near(v.data(), grey));
    EXPECT_TRUE(near(v.data() + 4, white));
    EXPECT_TRUE(near(v.data() + 8, back));
    EXPECT_TRUE(near(v.data() + 12, back));  // row 1 lies below
    // Exposure moves the stops: -7 EV brings the bright pixel to grey.
    v = false_colour_view(img, 2, 1, 0, 0, 1, -7, background);
    EXPECT_TRUE(near(v.data() + 4, grey));
    // Blue first: at -9 EV grey lies below the ramp's foot (82, 58, 138).
    v = false_colour_view(img, 1, 1, 0, 0, 1, -9, background);
    EXPECT_EQ(v[0], 138);
    EXPECT_EQ(v[1], 58);
    EXPECT_EQ(v[2], 82);
    EXPECT_EQ(v[3], 255);
    // Zoomed by 2 with an offset of one column: output columns 0 and 1 show
    // source column 1.
    v = false_colour_view(img, 2, 1, 1, 0, 2, 0, background);
    EXPECT_TRUE(near(v.data(), white));
    EXPECT_TRUE(near(v.data() + 4, white));
    // A view scale of 0 sends every column outside; an invalid picture is
    // all background.
    for (const std::vector<uint8_t>& all : {false_colour_view(img, 4, 4, 0, 0, 0, 0, background),
                                            false_colour_view(Image{}, 4, 4, 0, 0, 1, 0, background)}) {
        ASSERT_EQ(all.size(), 64u);
        for (size_t i = 0; i < all.size(); i += 4) EXPECT_TRUE(near(all.data() + i, back));
    }
}

TEST(ExposureAnalysis, FastLogarithmStaysNearTheExactOne) {
    for (float v : {0.000001f, 0.001f, 0.18f, 1.0f, 1.5f, 3.0f, 1000.0f, 65504.0f})
        EXPECT_NEAR(fast_log2(v), std::log2(v), 0.0002f) << v;
    EXPECT_EQ(exposure_bin(0.0f), 0u);
    EXPECT_EQ(exposure_bin(-1.0f), 0u);
    EXPECT_EQ(exposure_bin(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(exposure_bin(1e30f), 127u);
    EXPECT_EQ(exposure_bin(0.18f), 64u);
}
