// Colour conversions of the colour picker. A colour is held as three
// linear-light floats in the sRGB primaries; everything a user sees or types
// (swatch, hexadecimal text, 0-255 values, hue, saturation, brightness) is in
// sRGB-encoded values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/theme.h"

namespace tarnwick::ui {

using LinearRgb = std::array<float, 3>;

// The sRGB transfer functions, on values clamped to [0, 1] first.
float srgb_encode(float x);
float srgb_decode(float x);

// Encoded bytes: each channel lroundf(srgb_encode(c) x 255).
std::array<int32_t, 3> to_bytes(const LinearRgb& c);
Color to_color(const LinearRgb& c);
// Bytes (clamped to 0..255) back to linear light.
LinearRgb bytes_to_rgb(int32_t r, int32_t g, int32_t b);

// "#RRGGBB" with upper-case digits.
std::u16string hex_text(const LinearRgb& c);
// "#RRGGBB", "RRGGBB", "#RGB" or "RGB" (each digit x 17); nothing otherwise.
std::optional<LinearRgb> parse_hex_colour(std::u16string_view text);

struct Hsv {
    float hue = 0;  // degrees, 0 <= hue < 360
    float saturation = 0;
    float brightness = 0;
};
// HSV of the encoded values.
Hsv rgb_to_hsv(const LinearRgb& c);
LinearRgb hsv_to_rgb(float hue, float saturation, float brightness);

// The colour of a blackbody at kelvin (clamped to 1700..12000), its
// brightest channel 1.
LinearRgb kelvin_to_rgb(float kelvin);

struct KelvinEstimate {
    float kelvin = 0;
    float distance = 0;
};
// The nearest of 257 sample temperatures 1700 + i x 10300 / 256 to the colour
// scaled to a brightest channel of 1 (white for a colour without a positive
// channel); ties keep the lower temperature.
KelvinEstimate estimate_kelvin(const LinearRgb& c);

}  // namespace tarnwick::ui
