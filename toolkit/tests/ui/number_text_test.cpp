// Reading and printing numbers in text boxes: decimals only, the full stop
// as the point whatever the locale, and the fallback for what is no finite
// float.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "tarnwick/ui/number_text.h"

namespace {

using namespace tarnwick::ui;

TEST(NumberText, ParseTable) {
    struct Case {
        std::u16string text;
        float expected;
    };
    const float fb = 5.0f;
    const Case cases[] = {
        {u"", fb},
        {u"12abc", 12.0f},
        {u"inf", fb},
        {u"-Infinity", fb},
        {u"nan", fb},
        {u"NaN(1)", fb},
        {u"letters", fb},
        {u"   7.25", 7.25f},
        {u"\t-3", -3.0f},
        {u"+4.5", 4.5f},
        {u".5", 0.5f},
        {u"5.", 5.0f},
        {u"-", fb},
        {u".", fb},
        {u"+-1", fb},
        {u"1,5", 1.0f},  // a comma is no decimal point
        {u"2.5e2", 250.0f},
        {u"2.5E-1x", 0.25f},
        {u"3e", 3.0f},  // an exponent without digits is not read
        {u"3e+", 3.0f},
        {u"0x1A", 0.0f},  // decimals only: the leading zero
        {u"1e39", fb},  // beyond the float range
        {u"1e400", fb},  // beyond the double range
        {u"1e-400", 0.0f},  // underflows to zero
        {u"0.000000000000000000000000000000000000000000001", 1e-45f},
        {u"-0", -0.0f},
    };
    for (const Case& c : cases) {
        const float got = parse_number(c.text, fb);
        EXPECT_EQ(got, c.expected) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(NumberText, FormatTable) {
    struct Case {
        float value;
        int32_t decimals;
        std::u16string expected;
    };
    const Case cases[] = {
        {-0.0000004f, 2, u"0.00"},  // below 5e-7: positive zero
        {-0.001f, 2, u"-0.00"},
        {-0.0f, 1, u"0.0"},
        {1.5f, 9, u"1.500000"},  // decimals clamp to 6
        {2.5f, 0, u"2"},  // the exact binary value rounds half to even, as printf does
        {3.5f, 0, u"4"},
        {0.125f, 2, u"0.12"},
        {13.5f, 1, u"13.5"},
        {1e10f, 0, u"10000000000"},
        {12.0f, -3, u"12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_number(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
    EXPECT_EQ(format_fixed(3.4028234663852886e38, 0).size(), 39u);
}

TEST(NumberText, LocaleDoesNotChangeTheDecimalPoint) {
    // A locale with a decimal comma, when the system has one; the functions
    // must not follow it either way.
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "German_Germany.1252"})
        if ((chosen = std::setlocale(LC_NUMERIC, name))) break;
    EXPECT_EQ(parse_number(u"1.5", 0), 1.5f);
    EXPECT_EQ(parse_number(u"1,5", 0), 1.0f);
    EXPECT_EQ(format_number(1.25f, 2), u"1.25");
    std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
