// The value forms of scene state lines: what each reader accepts and
// refuses, and reals that read back bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tarnwick/scene_state/scene_lines.h"

using namespace tarnwick::dopus;

namespace {

// Both readers take the leading digits and ignore what follows, so "12abc" gives 12, but neither
// skips a leading space nor accepts a plus sign. The rows also mark where signed and unsigned
// part: "-0" is an int and no count, while 2147483648 is one past the int32 maximum and so is a
// count alone.
TEST(SceneLineValues, IntegerFormsReadTheirPatternAndNothingElse) {
    struct Case {
        const char* text;
        bool int_ok;
        int32_t int_value;
        bool count_ok;
        uint32_t count_value;
    };
    const Case cases[] = {
        {"12", true, 12, true, 12},
        {"12abc", true, 12, true, 12},
        {"-7", true, -7, false, 0},
        {"-0", true, 0, false, 0},
        {"+5", false, 0, false, 0},
        {" 5", false, 0, false, 0},
        {"-", false, 0, false, 0},
        {"", false, 0, false, 0},
        {"abc", false, 0, false, 0},
        {"2147483647", true, 2147483647, true, 2147483647u},
        {"2147483648", false, 0, true, 2147483648u},
        {"-2147483648", true, std::numeric_limits<int32_t>::min(), false, 0},
        {"-2147483649", false, 0, false, 0},
        {"4294967295", false, 0, true, 4294967295u},
        {"4294967296", false, 0, false, 0},
        {"007", true, 7, true, 7},
    };
    for (const Case& c : cases) {
        // No row expects 99, so a 99 left after a refusal shows that the reader did not touch its
        // output.
        int32_t i = 99;
        uint32_t u = 99;
        EXPECT_EQ(read_int_value(c.text, i), c.int_ok) << c.text;
        EXPECT_EQ(i, c.int_ok ? c.int_value : 99) << c.text;
        EXPECT_EQ(read_count_value(c.text, u), c.count_ok) << c.text;
        EXPECT_EQ(u, c.count_ok ? c.count_value : 99u) << c.text;
    }
    // One past the 64-bit maximum is refused, not wrapped to 0. The last check covers both
    // refusals at once, because big must still hold the value of the first read.
    uint64_t big = 5;
    EXPECT_TRUE(read_big_value("18446744073709551615", big));
    EXPECT_EQ(big, std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(read_big_value("18446744073709551616", big));
    EXPECT_FALSE(read_big_value("-1", big));
    EXPECT_EQ(big, std::numeric_limits<uint64_t>::max());
}

// The longest valid prefix counts, as with strtof: "1e" has no exponent digits and gives 1, and
// "0x" gives its zero. Too large and too small differ: 3.5e38 exceeds the largest float, about
// 3.4028e38, and is refused, while 1e-60 underflows to zero and is accepted.
TEST(SceneLineValues, RealsReadLikeTheCLocaleButRefuseNonFiniteValues) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    const Case cases[] = {
        {"1.5", true, 1.5f},
        {"  1.5 cm", true, 1.5f},
        {"\t-2", true, -2.0f},
        {"+0.25", true, 0.25f},
        {".5", true, 0.5f},
        {"5.", true, 5.0f},
        {"1e3", true, 1000.0f},
        {"1E-2x", true, 0.01f},
        {"1e", true, 1.0f},
        {"0x1p3", true, 8.0f},
        {"0x", true, 0.0f},
        {"1e-60", true, 0.0f},
        {"3.5e38", false, 0},
        {"1e400", false, 0},
        {"inf", false, 0},
        {"-infinity", false, 0},
        {"nan", false, 0},
        {"NAN(1)", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"- 1", false, 0},
        {"x1", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        float v = 42.0f;
        EXPECT_EQ(read_real_value(c.text, v), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(v, c.value) << c.text;
        else EXPECT_EQ(v, 42.0f) << c.text;
    }
    // Zero and negative zero compare equal, so the table above cannot see a lost sign; signbit
    // can. Starting from 1 means that a reader which wrote nothing would fail here too.
    float negative_zero = 1;
    ASSERT_TRUE(read_real_value("-1e-60", negative_zero));
    EXPECT_TRUE(std::signbit(negative_zero));
}

TEST(SceneLineValues, RealsRoundTripBitForBit) {
    // The edges of the format: both zeros, the largest values, the smallest normal and subnormal
    // ones, and direct neighbours of 1 and 0.7, which a digit too few would merge with them.
    const float samples[] = {0.0f,
                             -0.0f,
                             0.1f,
                             1.0f / 3.0f,
                             0.0125f,
                             2.2f,
                             26.56505f,
                             1e-5f,
                             123456789.0f,
                             -3.4028235e38f,
                             std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::min(),
                             std::numeric_limits<float>::denorm_min(),
                             std::nextafter(1.0f, 2.0f),
                             std::nextafter(0.7f, 0.0f)};
    for (float f : samples) {
        const std::string text = format_real(f);
        float back = 7;
        ASSERT_TRUE(read_real_value(text, back)) << text;
        // Compared as bits, since == would let 0.0 pass for -0.0.
        EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(f)) << text;
    }
    // A sweep over the bit patterns of finite floats, every exponent.
    for (uint32_t bits = 0; bits < 0x7F800000u; bits += 0x00012345u) {
        // The loop ends below 0x7F800000, the pattern of infinity, so f is finite and not
        // negative. An exponent spans 8388608 patterns and the step is 74565, so about 112 samples
        // fall in each.
        const float f = std::bit_cast<float>(bits);
        float back = 0;
        ASSERT_TRUE(read_real_value(format_real(f), back)) << format_real(f);
        ASSERT_EQ(std::bit_cast<uint32_t>(back), bits) << format_real(f);
    }
}

// Nine significant digits, trailing zeros dropped, and exponent form from 1e9 up or below 1e-4. So
// 1e9f becomes "1e+09", while 123456789 stays plain and shows the nearest float, 123456792.
TEST(SceneLineValues, FormattingFollowsPercentNineG) {
    EXPECT_EQ(format_real(0.1f), "0.100000001");
    EXPECT_EQ(format_real(0.15f), "0.150000006");
    EXPECT_EQ(format_real(3.0f), "3");
    EXPECT_EQ(format_real(1e-5f), "9.99999975e-06");
    EXPECT_EQ(format_real(1e9f), "1e+09");
    EXPECT_EQ(format_real(123456789.0f), "123456792");
    const float colour[3] = {1, 0.5f, 0.25f};
    EXPECT_EQ(format_colour(colour), "1 0.5 0.25");
    EXPECT_EQ(indexed_key("obj.", 3, "name"), "obj.3.name");
}

// A row is stored whole or not at all: "1 0.5" has a readable first number, yet c[0] keeps its 7.
TEST(SceneLineValues, RowsNeedEveryNumberAndIgnoreTheRest) {
    float c[3] = {7, 7, 7};
    EXPECT_FALSE(read_colour_value("1 0.5", c));
    EXPECT_EQ(c[0], 7.0f);
    EXPECT_FALSE(read_colour_value("1 nan 0.5", c));
    EXPECT_EQ(c[0], 7.0f);
    EXPECT_TRUE(read_colour_value("1 0.5 0.25 9", c));
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[1], 0.5f);
    EXPECT_EQ(c[2], 0.25f);
    EXPECT_TRUE(read_colour_value("\t1\t\t2   3", c));
    EXPECT_EQ(c[2], 3.0f);
    // The numbers must be separated: "1-2-3" reads as 1, -2, -3, as the C
    // conversion would.
    EXPECT_TRUE(read_colour_value("1-2-3", c));
    // The row before left 2 here, so -2 can only come from this read.
    EXPECT_EQ(c[1], -2.0f);
    float m[16];
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += std::to_string(i) + " ";
    EXPECT_TRUE(read_real_row(sixteen, m));
    EXPECT_EQ(m[15], 15.0f);
}

// Keys match in full and by case, so a trailing space makes another key. Of two equal keys the
// first wins: "1.8", not "2.4".
TEST(SceneLineValues, FindValueTakesTheFirstExactKey) {
    const SceneLines lines = {{"tone.gamma", "1.8"}, {"Tone.gamma", "9"}, {"tone.gamma", "2.4"}};
    ASSERT_TRUE(find_value(lines, "tone.gamma"));
    EXPECT_EQ(*find_value(lines, "tone.gamma"), "1.8");
    EXPECT_EQ(*find_value(lines, "Tone.gamma"), "9");
    EXPECT_FALSE(find_value(lines, "tone.gamma "));
}

}  // namespace
