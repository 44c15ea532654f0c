#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnwick/base/half.h"

using namespace tarnwick;

TEST(Half, RoundsToNearestEven) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        uint16_t out;
    } cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {-0.0f, 0x8000},
        // Ties between two halves go to the even one, above and below.
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {1.0f + std::ldexp(3.0f, -11), 0x3C02},
        {-(1.0f + std::ldexp(3.0f, -11)), 0xBC02},
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3C01},  // just past the tie
        // The largest half, the tie above it (overflow) and infinities.
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {-65520.0f, 0xFC00},
        {1e10f, 0x7C00},
        {inf, 0x7C00},
        {-inf, 0xFC00},
        // Subnormals in units of 2^-24, their ties, and what rounds to zero.
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.5f, -24), 0x0002},  // 1.5 units: tie to even 2
        {std::ldexp(2.5f, -24), 0x0002},  // 2.5 units: tie to even 2
        {std::ldexp(1.0f, -25), 0x0000},  // half a unit: tie to even 0
        {std::ldexp(1.5f, -25), 0x0001},
        {-std::ldexp(1.0f, -26), 0x8000},
        {std::ldexp(1023.0f, -24), 0x03FF},           // the largest subnormal
        {std::ldexp(1023.5f, -24), 0x0400},           // its tie rounds up to the smallest normal
        {std::ldexp(1.0f, -14), 0x0400},
        {std::numeric_limits<float>::denorm_min(), 0x0000},
    };
    for (const Case& c : cases) EXPECT_EQ(float_to_half(c.in), c.out) << c.in;

    EXPECT_EQ(float_to_half(std::numeric_limits<float>::quiet_NaN()), 0x7E00);
    EXPECT_EQ(float_to_half(-std::numeric_limits<float>::quiet_NaN()), 0xFE00);
    EXPECT_EQ(float_to_half(std::numeric_limits<float>::signaling_NaN()) & 0x7FFF, 0x7E00);
}

TEST(Half, ReadsBackEveryHalfExactly) {
    // Every finite half converts to a float and back to itself; the read
    // side needs no rounding, so this also pins the read side's values.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        const float f = half_to_float(uint16_t(h));
        if ((h & 0x7C00) == 0x7C00 && (h & 0x3FF)) {
            EXPECT_TRUE(std::isnan(f)) << h;
            continue;
        }
        EXPECT_EQ(float_to_half(f), h) << h;
    }
    EXPECT_EQ(half_to_float(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
    EXPECT_EQ(half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(half_to_float(0x3555), 0x1.554p-2f);
}
