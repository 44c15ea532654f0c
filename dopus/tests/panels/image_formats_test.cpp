// The image panel's readout and value texts, as a table of values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "panels/image/image_formats.h"

namespace {

using namespace tarnwick::dopus::image;

std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) {
            out += char(c);
        } else {  // UTF-8 of the BMP characters these texts use (°)
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

TEST(ImageFormats, Table) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float rgba[4] = {0.5f, 1.0f, 0.0001f, 1.0f};
    struct Case {
        std::function<std::u16string()> format;
        const char* expected;
    } cases[] = {
        {[] { return format_ev(0); }, "+0.00 EV"},
        {[] { return format_ev(1.255f); }, "+1.25 EV"},
        {[] { return format_ev(-2.5f); }, "-2.50 EV"},
        {[] { return format_ev(5); }, "+5.00 EV"},
        {[] { return format_gamma(2.2f); }, "2.20"},
        {[] { return format_speed(0.25f); }, "0.25x"},
        {[] { return format_whole(2.5f); }, "3"},  // halves away from zero
        {[] { return format_whole(-2.5f); }, "-3"},
        {[] { return format_whole(-0.4f); }, "0"},  // no "-0"
        {[] { return format_whole(64); }, "64"},
        {[=] { return format_whole(nan); }, "0"},
        {[] { return format_percent0(1); }, "100%"},
        {[] { return format_percent0(0.126f); }, "13%"},
        {[] { return format_percent2(0.001234f); }, "0.12%"},
        {[] { return format_percent1(0.1234f); }, "12.3%"},
        {[] { return format_percent1(0.05f); }, "5.0%"},  // the digit after the point is always written
        {[] { return format_percent1(0); }, "0.0%"},
        {[] { return format_percent1(1); }, "100.0%"},
        {[] { return format_percent1(-0.005f); }, "-0.5%"},  // the sign before the magnitude
        {[] { return format_percent1(-0.1234f); }, "-12.3%"},
        {[] { return format_percent1(-0.00004f); }, "0.0%"},  // rounds to zero: no sign
        {[=] { return format_percent1(nan); }, "0.0%"},
        {[=] { return format_percent1(inf); }, "920000000000000000.0%"},  // held at the 64-bit range
        {[=] { return format_percent1(-inf); }, "-920000000000000000.0%"},
        {[] { return format_pixel_position(-3, 2048); }, "-3, 2048"},
        {[=] { return format_rgba(rgba); }, "R 0.5000  G 1.0000  B 0.0001  A 1.0000"},
        {[] { return format_stops(13.26f); }, "13.3 stops"},
        {[] { return format_luminance(1234.4f); }, "1234"},
        {[] { return format_luminance(1235.6f); }, "1236"},
        {[] { return format_luminance(0.000123456f); }, "0.0001235"},
        {[] { return format_luminance(52000); }, "5.2e+04"},
        {[] { return format_az_el(-12.34f, 5); }, "az -12.3\u00B0  el +5.0\u00B0"},
        {[] { return format_solid_angle(0.01234f, 1500); }, "0.0123 sr  (1500 px)"},
        {[] { return format_pixel_count(18446744073709551615ull); }, "18446744073709551615 px"},
        {[] { return format_size(640, 480); }, "640 x 480"},
        {[] { return format_size(uint32_t(-1), 1); }, "4294967295 x 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(narrow(c.format()), c.expected);
}

}  // namespace
