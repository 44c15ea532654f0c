/*
 * Turns a float image into the bytes of a Radiance HDR picture: a text header, a resolution line,
 * then four bytes a pixel made by float_to_rgbe from the pixel's first three floats, the fourth
 * being dropped. Pixels are written flat, without run-length packing.
 */
#include "tarnwick/image/codecs/radiance_writer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tarnwick {

std::array<uint8_t, 4> float_to_rgbe(float r, float g, float b) {
    // NaN, infinities and negatives would make the exponent and mantissas
    // undefined: they count as no light.
    auto usable = [](float c) { return std::isfinite(c) && c > 0 ? c : 0.0f; };
    r = usable(r), g = usable(g), b = usable(b);
    const float m = std::max({r, g, b});
    if (m <= 1e-32f) return {0, 0, 0, 0};
    int e = 0;
    // frexp gives m as a fraction in [0.5, 1) times 2^e, so scaling by 2^(8 - e) brings the
    // largest channel into [128, 256). For (1, 0.5, 0.25), e is 1 and the scale 128: the bytes are
    // 128, 64, 32 and 129.
    std::frexp(m, &e);
    const float scale = std::ldexp(1.0f, 8 - e);
    auto mantissa = [&](float c) { return uint8_t(std::clamp(c * scale, 0.0f, 255.0f)); };
    return {mantissa(r), mantissa(g), mantissa(b), uint8_t(e + 128)};
}

std::vector<uint8_t> encode_radiance_hdr(const Image& image) {
    const uint64_t pixels = uint64_t(image.width) * image.height;
    // An empty result means failure: no pixels, or an array that is not four floats a pixel.
    if (pixels == 0 || image.pixels.size() != pixels * 4) return {};
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
    const std::string resolution = "-Y " + std::to_string(image.height) + " +X " + std::to_string(image.width) + "\n";
    std::vector<uint8_t> out;
    out.reserve(resolution.size() + size_t(pixels) * 4 + head.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), resolution.begin(), resolution.end());
    const float* p = image.pixels.data();
    for (uint64_t i = 0; i < pixels; ++i, p += 4) {
        const std::array<uint8_t, 4> rgbe = float_to_rgbe(p[0], p[1], p[2]);
        out.insert(out.end(), rgbe.begin(), rgbe.end());
    }
    return out;
}

}  // namespace tarnwick
