// The histogram's luminance axis, and the bars a known picture gives when its
// luminances are counted on that axis and drawn by the histogram widget.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnwick/ui/histogram.h"
#include "tarnwick/ui/tiles.h"

namespace {

using namespace tarnwick::ui;

TEST(HistogramAxis, PositionsOfKnownLuminances) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Luminances are raised to 1e-6 first: the floor sits 17.46 stops below
    // 18% grey, at position 1.928, and everything darker sits with it.
    const float floor = float((std::log2(1e-6 / 0.18) + 18) / 0.28125);
    struct Case {
        float luminance;
        float position;
    } cases[] = {
        {0.18f, 64.0f},                                      // 18% grey in the middle
        {0.36f, 64.0f + 1 / 0.28125f},                       // one stop is 3.5556 bins
        {0.09f, 64.0f - 1 / 0.28125f},                       //
        {float(0.18 * std::ldexp(1.0, 18)), 128.0f},         // 18 stops up: the top
        {1e30f, 128.0f},                                     // beyond it: held
        {float(0.18 * std::ldexp(1.0, -17)), float((-17 + 18) / 0.28125)},  // above the floor
        {float(0.18 * std::ldexp(1.0, -18)), floor},         // below it
        {1e-9f, floor},                                      //
        {0.0f, floor},                                       //
        {-4.0f, floor},                                      //
        {nan, floor},                                        // not a number sits at the floor too
        {std::numeric_limits<float>::infinity(), 128.0f},    //
    };
    for (const Case& c : cases) EXPECT_NEAR(histogram_position(c.luminance), c.position, 2e-4) << c.luminance;
}

TEST(HistogramAxis, BinsAndBinCentres) {
    EXPECT_EQ(histogram_bin(0.18f), 64);
    EXPECT_EQ(histogram_bin(0.1799f), 63);
    EXPECT_EQ(histogram_bin(1e30f), kHistogramBins - 1);  // the top of the axis counts in the last bin
    EXPECT_EQ(histogram_bin(0.0f), 1);  // the floor's bin
    EXPECT_DOUBLE_EQ(histogram_bin_ev(0), -18 + 0.140625);
    EXPECT_DOUBLE_EQ(histogram_bin_ev(64), 0.140625);
    EXPECT_DOUBLE_EQ(histogram_bin_ev(127), 18 - 0.140625);
}

// A 16-pixel picture: ten pixels of 18% grey, four one stop brighter, one
// black and one far beyond the axis. Counted and drawn 256 px wide, 2 px a
// bin: the bars stand at bins 1 (the floor), 64, 67 and 127 and nowhere else.
TEST(HistogramAxis, KnownPictureDrawsItsBars) {
    std::vector<float> luminance(10, 0.18f);
    luminance.insert(luminance.end(), 4, 0.36f);
    luminance.push_back(0.0f);
    luminance.push_back(1e9f);
    Histogram h;
    h.bins.assign(kHistogramBins, 0);
    for (float l : luminance) ++h.bins[size_t(histogram_bin(l))];
    EXPECT_EQ(h.bins[64], 10u);
    EXPECT_EQ(h.bins[67], 4u);
    EXPECT_EQ(h.bins[1], 1u);
    EXPECT_EQ(h.bins[127], 1u);
    const Color grey = rgb(0x808080, 1.0f), hot = rgb(0xFF0000, 1.0f);
    h.bar_colours.assign(kHistogramBins, grey);
    h.bar_colours[67] = hot;
    h.marker_a = histogram_position(0.18f * 0.25f);  // two stops down: x = 2 x 56.89
    h.marker_b = -1;                                 // no high mark

    constexpr int32_t W = 256, H = 84;
    std::vector<uint8_t> px(size_t(W) * H * 4, 0);
    Canvas canvas = Canvas::over(px.data(), W, H);
    h.rect = {0, 0, W, H};
    PaintOutput out;
    h.paint(canvas, Theme{}, PaintState{}, out);
    auto red = [&](int32_t x, int32_t y) { return px[(size_t(y) * W + size_t(x)) * 4 + 2]; };
    auto green = [&](int32_t x, int32_t y) { return px[(size_t(y) * W + size_t(x)) * 4 + 1]; };

    // Bar heights: 84 x ln(c + 1) / ln 11 + 0.5, so the 10-count bar fills the
    // height, the 4-count bar is 56 px and the 1-count bars 24 px.
    const int32_t bottom = H - 1;
    EXPECT_EQ(red(128, 2), 0x80);          // bin 64 reaches (almost) the top
    EXPECT_EQ(red(134, bottom), 0xFF);      // bin 67, red
    EXPECT_EQ(green(134, bottom), 0x00);
    EXPECT_EQ(red(134, H - 56 + 2), 0xFF);  // inside its 56 px
    EXPECT_LT(red(134, H - 56 - 3), 0x40);  // above it: the dark well
    EXPECT_EQ(red(2, bottom), 0x80);        // bin 1
    EXPECT_LT(red(2, H - 24 - 3), 0x40);
    EXPECT_LT(red(0, bottom), 0x40);        // bin 0 stays empty
    EXPECT_EQ(red(254, bottom), 0x80);      // bin 127
    for (int32_t x : {20, 100, 140, 200}) EXPECT_LT(red(x, bottom), 0x40) << x;  // empty bins draw nothing
    // The low mark: a 1 px grey line near x = 113.8 over the whole height.
    const int32_t mx = int32_t(2 * h.marker_a);
    EXPECT_GT(red(mx, 10) + red(mx + 1, 10), 0x40);
}

}  // namespace
