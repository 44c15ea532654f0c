/*
 * Converts colours between linear RGB, the working form here, and sRGB bytes, hex text,
 * hue-saturation-brightness and colour temperature. Byte, hex and HSV conversions pass through the
 * sRGB transfer curve, because those forms describe encoded values. The temperature estimate runs
 * the forward conversion over a grid and keeps the closest match. The functions share no state.
 */
#include "ui/colour_picker.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::ui {

namespace {

int32_t hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// A cubic ((a u + b) u + c) u + d in float arithmetic.
float cubic(float a, float b, float c, float d, float u) { return ((a * u + b) * u + c) * u + d; }

}  // namespace

// The clamp confines out-of-range channels to 0..1. to_bytes() depends on this: its results stay
// within 0..255 and fit the uint8_t casts in to_color().
float srgb_encode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f;
}

float srgb_decode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

std::array<int32_t, 3> to_bytes(const LinearRgb& c) {
    std::array<int32_t, 3> out{};
    // Rounded to the nearest byte: linear 0.5 encodes to about 0.7354, or 187.5 on the byte scale,
    // and becomes 188.
    for (size_t i = 0; i < 3; ++i) out[i] = int32_t(std::lroundf(srgb_encode(c[i]) * 255.0f));
    return out;
}

Color to_color(const LinearRgb& c) {
    const auto b = to_bytes(c);
    return Color{uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), 1.0f};
}

LinearRgb bytes_to_rgb(int32_t r, int32_t g, int32_t b) {
    auto one = [](int32_t v) { return srgb_decode(float(std::clamp(v, 0, 255)) / 255.0f); };
    return {one(r), one(g), one(b)};
}

std::u16string hex_text(const LinearRgb& c) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    std::u16string out = u"#";
    for (int32_t v : to_bytes(c)) {
        out.push_back(kDigits[(v >> 4) & 15]);
        out.push_back(kDigits[v & 15]);
    }
    return out;
}

std::optional<LinearRgb> parse_hex_colour(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    // The leading # is optional. On its own it leaves an empty text, which fails both length
    // checks.
    if (text[0] == u'#') text.remove_prefix(1);
    int32_t v[3] = {0, 0, 0};
    if (text.size() == 6) {
        for (size_t i = 0; i < 3; ++i) {
            const int32_t hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            v[i] = hi * 16 + lo;
        }
    } else if (text.size() == 3) {
        for (size_t i = 0; i < 3; ++i) {
            const int32_t d = hex_digit(text[i]);
            if (d < 0) return std::nullopt;
            // Multiplying by 17 repeats the digit, as short hex notation does: 8 becomes 136,
            // which is 88 in hex.
            v[i] = d * 17;
        }
    } else {
        return std::nullopt;
    }
    return bytes_to_rgb(v[0], v[1], v[2]);
}

Hsv rgb_to_hsv(const LinearRgb& c) {
    const float a = srgb_encode(c[0]), b = srgb_encode(c[1]), d = srgb_encode(c[2]);
    const float m_max = std::max({a, b, d}), m_min = std::min({a, b, d});
    const float delta = m_max - m_min;
    Hsv out;
    out.brightness = m_max;
    out.saturation = m_max > 0 ? delta / m_max : 0.0f;
    // Greys have no hue and would divide by zero below, so they report 0. When the first channel
    // is largest, adding 6 keeps the hue from going negative: encoded (1, 0, 0.5) gives 60 * 5.5 =
    // 330.
    if (delta <= 0)
        out.hue = 0;
    else if (m_max == a)
        out.hue = 60.0f * ((b - d) / delta + (b < d ? 6.0f : 0.0f));
    else if (m_max == b)
        out.hue = 60.0f * ((d - a) / delta + 2.0f);
    else
        out.hue = 60.0f * ((a - b) / delta + 4.0f);
    return out;
}

LinearRgb hsv_to_rgb(float h, float s, float v) {
    // The second fmod brings negative hues into range: -30 becomes 330 and then 5.5, which is
    // sector 5 with f = 0.5.
    const float hh = std::fmod(std::fmod(h, 360.0f) + 360.0f, 360.0f) / 60.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
    const float i = std::floor(hh);
    const float f = hh - i;
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    // hh is in [0, 6) for finite input; a NaN hue lands on sector 0.
    const int32_t sector = std::isfinite(i) ? int32_t(i) % 6 : 0;
    float r, g, b;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    return {srgb_decode(r), srgb_decode(g), srgb_decode(b)};
}

LinearRgb kelvin_to_rgb(float kelvin) {
    // The cubic-spline fit of the Planckian locus by Kim et al. (2002).
    const float t = std::isnan(kelvin) ? 1700.0f : std::clamp(kelvin, 1700.0f, 12000.0f);
    const float u = 1.0f / t;
    const float x = t <= 4000.0f ? cubic(-0.2661239e9f, -0.2343589e6f, 0.8776956e3f, 0.179910f, u)
                                 : cubic(-3.0258469e9f, 2.1070379e6f, 0.2226347e3f, 0.240390f, u);
    float y;
    if (t <= 2222.0f)
        y = cubic(-1.1063814f, -1.34811020f, 2.18555832f, -0.20219683f, x);
    else if (t <= 4000.0f)
        y = cubic(-0.9549476f, -1.37418593f, 2.09137015f, -0.16748867f, x);
    else
        y = cubic(3.0817580f, -5.87338670f, 3.75112997f, -0.37001483f, x);
    if (y <= 0) return {1, 1, 1};
    // Chromaticity x, y is expanded to XYZ with Y fixed at 1, then taken to linear sRGB by the
    // matrix below.
    const float cx = x / y, cy = 1.0f, cz = (1 - x - y) / y;
    LinearRgb c{3.2404542f * cx - 1.5371385f * cy - 0.4985314f * cz, -0.9692660f * cx + 1.8760108f * cy + 0.0415560f * cz,
                0.0556434f * cx - 0.2040259f * cy + 1.0572252f * cz};
    // Temperatures outside the sRGB gamut give negative channels, which are cut to 0 before
    // scaling.
    for (float& ch : c) ch = std::max(ch, 0.0f);
    const float m = std::max({c[0], c[1], c[2]});
    if (m <= 0) return {1, 1, 1};
    // Scaling the largest channel to 1 leaves only the tint. estimate_kelvin() scales its input
    // the same way, so brightness doesn't affect the match.
    for (float& ch : c) ch /= m;
    return c;
}

KelvinEstimate estimate_kelvin(const LinearRgb& c) {
    const float m = std::max({c[0], c[1], c[2]});
    // Black has no tint to scale, so it is compared as white.
    const LinearRgb n = m > 0 ? LinearRgb{c[0] / m, c[1] / m, c[2] / m} : LinearRgb{1, 1, 1};
    KelvinEstimate best;
    float best_d = 0;
    for (int32_t i = 0; i <= 256; ++i) {
        // 257 samples cover 1700 to 12000 K in steps of about 40 K, which limits how fine the
        // estimate can be.
        const float t = 1700.0f + float(i) * 10300.0f / 256.0f;
        const LinearRgb k = kelvin_to_rgb(t);
        float d = 0;
        for (size_t j = 0; j < 3; ++j) d += (k[j] - n[j]) * (k[j] - n[j]);
        // The first sample sets the starting value, and on a tie the lower temperature stays.
        if (i == 0 || d < best_d) {
            best_d = d;
            best.kelvin = t;
        }
    }
    // The distance tells how far the colour is from the best match, so a large value marks one
    // that no temperature in the range describes well.
    best.distance = std::sqrt(best_d);
    return best;
}

}  // namespace tarnwick::ui
