// The colour conversions: transfer functions, bytes and hexadecimal text,
// HSV of the encoded values, the blackbody fit and the temperature estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "ui/colour_picker.h"

namespace {

using namespace tarnwick::ui;

TEST(ColourConversions, BytesAndHexText) {
    // The half rounds up to 188, which is BC.
    EXPECT_EQ(hex_text({0.5f, 0.5f, 0.5f}), u"#BCBCBC");  // 0.5 encodes to 187.5 of 255
    EXPECT_EQ(hex_text({1, 0, 0}), u"#FF0000");
    EXPECT_EQ(hex_text({2, -1, 0}), u"#FF0000");  // clamped first
    const auto c = to_color({0, 1, 0});
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(c.a, 1.0f);
    // Bytes outside 0 to 255 are clamped before decoding: 300 counts as 255 and -5 as 0.
    EXPECT_EQ(bytes_to_rgb(300, -5, 255), (LinearRgb{1, 0, 1}));
    // Decoding to linear and encoding again must give back the same byte. The values 0, 1 and 10
    // lie on the straight part of the sRGB curve, the others on its power part.
    for (int32_t v : {0, 1, 10, 128, 187, 254, 255}) EXPECT_EQ(to_bytes(bytes_to_rgb(v, v, v))[0], v);

    struct Case {
        std::u16string text;
        std::optional<std::u16string> round_trip;  // hex_text of the parsed colour
    };
    // Three digits are doubled one by one, so 08f becomes 0088FF. The # is optional but may stand
    // only once, and no length other than three or six digits is taken.
    const Case cases[] = {
        {u"fff", u"#FFFFFF"},
        {u"#fff", u"#FFFFFF"},
        {u"#1a2B3c", u"#1A2B3C"},
        {u"#12345", std::nullopt},
        {u"", std::nullopt},
        {u"#", std::nullopt},
        {u"##fff", std::nullopt},
        {u"#ggg", std::nullopt},
        {u"#1234567", std::nullopt},
        {u"08f", u"#0088FF"},
    };
    for (const Case& k : cases) {
        const auto parsed = parse_hex_colour(k.text);
        // Stops at a mismatch, so the expected text is dereferenced below only when it exists.
        ASSERT_EQ(parsed.has_value(), k.round_trip.has_value()) << std::string(k.text.begin(), k.text.end());
        if (parsed) {
            EXPECT_EQ(hex_text(*parsed), *k.round_trip);
        }
    }
}

TEST(ColourConversions, HueSaturationBrightness) {
    const Hsv red = rgb_to_hsv({1, 0, 0});
    EXPECT_FLOAT_EQ(red.hue, 0);
    EXPECT_FLOAT_EQ(red.saturation, 1);
    EXPECT_FLOAT_EQ(red.brightness, 1);
    EXPECT_FLOAT_EQ(rgb_to_hsv({0, 0, 1}).hue, 240);
    EXPECT_FLOAT_EQ(rgb_to_hsv({1, 0, 1}).hue, 300);
    // Black has no largest channel to divide by; its saturation must come out as 0, not as NaN.
    EXPECT_FLOAT_EQ(rgb_to_hsv({0, 0, 0}).saturation, 0);
    const LinearRgb back = hsv_to_rgb(-60, 1, 1);  // wraps to 300: magenta
    EXPECT_FLOAT_EQ(back[0], 1);
    EXPECT_FLOAT_EQ(back[1], 0);
    EXPECT_FLOAT_EQ(back[2], 1);
    // A saturation and brightness above zero keep the hue defined, so it can be recovered; at zero
    // saturation every hue gives the same grey.
    for (float h : {0.0f, 45.0f, 120.0f, 200.0f, 359.0f}) {
        const Hsv hsv = rgb_to_hsv(hsv_to_rgb(h, 0.6f, 0.8f));
        EXPECT_NEAR(hsv.hue, h, 0.01f);
        EXPECT_NEAR(hsv.saturation, 0.6f, 1e-4f);
        EXPECT_NEAR(hsv.brightness, 0.8f, 1e-4f);
    }
    hsv_to_rgb(std::nanf(""), 1, 1);  // no sector for a NaN hue, and no undefined conversion
}

TEST(ColourConversions, BlackbodyAndEstimate) {
    // Temperatures are clamped to 1700 to 12000 K before the fit is evaluated.
    EXPECT_EQ(kelvin_to_rgb(1000), kelvin_to_rgb(1700));
    EXPECT_EQ(kelvin_to_rgb(20000), kelvin_to_rgb(12000));
    const LinearRgb candle = kelvin_to_rgb(1700);
    EXPECT_FLOAT_EQ(candle[0], 1);
    EXPECT_NEAR(candle[1], 0.183f, 0.002f);
    EXPECT_NEAR(candle[2], 0.0f, 0.002f);
    const LinearRgb d65 = kelvin_to_rgb(6500);
    EXPECT_NEAR(d65[1], 0.944f, 0.002f);
    EXPECT_NEAR(d65[2], 0.993f, 0.002f);
    for (float t = 1700; t <= 12000; t += 350) {
        const LinearRgb c = kelvin_to_rgb(t);
        // Colours are scaled so that the largest channel is exactly 1; the temperature sets only
        // the tint, not the brightness.
        EXPECT_EQ(std::max({c[0], c[1], c[2]}), 1.0f) << t;
    }
    const KelvinEstimate white = estimate_kelvin({1, 1, 1});
    // The estimate falls on steps of (12000 - 1700) / 256 = 40.234375 K. White lands on step 120,
    // 1700 + 120 * 40.234375 = 6528.125.
    EXPECT_FLOAT_EQ(white.kelvin, 6528.125f);
    EXPECT_NEAR(white.distance, 0.054f, 0.002f);
    // 3200 K does not come back exactly: step 37 is the nearest, 1700 + 37 * 40.234375 =
    // 3188.671875.
    EXPECT_FLOAT_EQ(estimate_kelvin(kelvin_to_rgb(3200)).kelvin, 3188.671875f);
    const KelvinEstimate red = estimate_kelvin({1, 0, 0});
    // Pure red is redder than the warmest colour in range, so the estimate stops at 1700. The
    // distance left is the 0.183 of green which that colour still has.
    EXPECT_FLOAT_EQ(red.kelvin, 1700);
    EXPECT_NEAR(red.distance, 0.183f, 0.002f);
    EXPECT_FLOAT_EQ(estimate_kelvin({0, 0, 0}).kelvin, white.kelvin);  // black compares white
}

}  // namespace
