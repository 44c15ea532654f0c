// The theme's disabled-state colours.
#include <gtest/gtest.h>

#include "tarnwick/ui/theme.h"

namespace {

using tarnwick::ui::Color;

TEST(Theme, DisabledColoursFadeOrGreyAndEnabledOnesStay) {
    const Color accent = tarnwick::ui::rgb(0xE8A33D, 1.0f);
    const Color grey = tarnwick::ui::greyed(accent, false);
    // The grey is the weighted brightness 0.299 * 232 + 0.587 * 163 + 0.114 * 61 = 172.
    EXPECT_EQ(grey.r, 172);
    EXPECT_EQ(grey.g, 172);
    EXPECT_EQ(grey.b, 172);
    EXPECT_FLOAT_EQ(grey.a, 0.35f);
    const Color faint = tarnwick::ui::faded(tarnwick::ui::rgb(0xFFFFFF, 0.2f), false);
    EXPECT_EQ(faint.r, 255);
    // Fading keeps the colour and multiplies the alpha it finds, 0.2 * 0.35 = 0.07, instead of
    // setting it to 0.35.
    EXPECT_FLOAT_EQ(faint.a, 0.2f * 0.35f);
    // With the enabled flag true, both functions must return the colour untouched.
    for (auto f : {tarnwick::ui::faded, tarnwick::ui::greyed}) {
        const Color same = f(accent, true);
        EXPECT_EQ(same.r, accent.r);
        EXPECT_EQ(same.g, accent.g);
        EXPECT_EQ(same.b, accent.b);
        EXPECT_EQ(same.a, accent.a);
    }
    // Copies of the theme are independent values.
    tarnwick::ui::Theme a, b;
    a.card_radius = 3;
    EXPECT_EQ(b.card_radius, 10);
    EXPECT_EQ(b.palette[8].b, 0xA8);
}

}  // namespace
