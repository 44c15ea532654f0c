#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/ui/pin_marker.h"

namespace {

using namespace tarnwick::ui;

struct Pixels {
    int32_t w, h;
    std::vector<uint8_t> px;
    Pixels(int32_t width, int32_t height) : w(width), h(height), px(size_t(width) * size_t(height) * 4, 0) {
        for (size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 100;  // mid grey
    }
    Canvas canvas() { return Canvas::over(px.data(), w, h); }
    const uint8_t* at(int32_t x, int32_t y) const { return &px[(size_t(y) * size_t(w) + size_t(x)) * 4]; }
    // '#' white-ish, 'o' the marker's red, 'k' dark, '.' untouched grey, '+' anything else.
    std::string row(int32_t y, int32_t x0, int32_t x1) const {
        std::string s;
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t* p = at(x, y);  // B, G, R
            if (p[0] == 100 && p[1] == 100 && p[2] == 100) s += '.';
            else if (p[0] > 200 && p[1] > 200 && p[2] > 200) s += '#';
            else if (p[2] > 150 && p[0] < 90) s += 'o';
            else if (p[0] < 60 && p[1] < 60 && p[2] < 60) s += 'k';
            else s += '+';
        }
        return s;
    }
};

const Color kRed = rgb(0xE03020, 1.0f);

TEST(PinMarker, DotRimRingAndChevron) {
    struct Case {
        const char* name;
        bool emphasised, full;
        float dx, dy;
        std::string centre_row;  // y = 20, x 6 .. 34
    };
    const std::vector<Case> cases = {
        // The radius-5.5 dot centred on (20, 20), its rim and edges blended.
        {"plain", false, true, 0, 0, ".........oooooooooo.........."},
        // The radius-7 dot with the white ring 2.5 px outside it.
        {"emphasised", true, true, 0, 0, "....#..oooooooooooooo..#....."},
        // The chevron's tip at 5.5 + 8 px to the right, its arms opening back.
        {"off screen", false, true, 1, 0, ".........oooooooooo.......###"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pixels p(48, 40);
        Canvas canvas = p.canvas();
        draw_pin_marker(canvas, 20.4f, 20.6f, kRed, c.emphasised, c.full, c.dx, c.dy);
        std::string centre = p.row(20, 6, 35);
        for (char& ch : centre)
            if (ch == '+' || ch == 'k') ch = '.';  // anti-aliased and rim edges
        EXPECT_EQ(centre, c.centre_row);
        // The arms, halfway from the tip back toward their ends 5 px either side.
        const bool arms = p.row(18, 31, 32) != "." && p.row(23, 31, 32) != ".";
        EXPECT_EQ(arms, c.dx != 0);
    }
}

TEST(PinMarker, FaintDotKeepsItsRim) {
    Pixels p(30, 30);
    Canvas canvas = p.canvas();
    draw_pin_marker(canvas, 15, 15, kRed, false, false, 0, 0);
    // Rim: black at 0.55 over grey 100 gives 45.
    const uint8_t* rim = p.at(15 + 6, 15);
    EXPECT_NEAR(rim[1], 45, 8);
    // Dot: red at 0.4 over the rim's 45: 45 + (224 - 45) x 0.4 = 117 in red.
    const uint8_t* dot = p.at(15, 15);
    EXPECT_NEAR(dot[2], 117, 2);
    EXPECT_NEAR(dot[1], 45 + (48 - 45) * 0.4, 2);
}

}  // namespace
