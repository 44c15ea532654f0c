// BC1-BC5 blocks. The palettes use the truncating integer arithmetic of the
// reference decoders, so results are bit-exact against them.
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/bc_blocks.h"

namespace tarnwick {

namespace {

using codecs::read_le16;
using codecs::read_le32;
using codecs::read_le_n;

// Repeats the top bits of each field in its empty low bits, so the ends of the range map exactly:
// 31 gives 255 and 0 gives 0. A red of 16 becomes 128 | 4 = 132.
inline std::array<uint8_t, 4> expand565(uint32_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2), 255};
}

// The eight entries of an unsigned alpha block.
inline void alpha_palette(uint32_t e0, uint32_t e1, uint8_t out[8]) {
    out[0] = uint8_t(e0);
    out[1] = uint8_t(e1);
    // The order of the two end values picks the mode, and equal ones take the else branch. With
    // 200 and 100, out[2] is (6 * 200 + 100) / 7 = 185.
    if (e0 > e1) {
        for (uint32_t k = 1; k <= 6; ++k) out[k + 1] = uint8_t(((7 - k) * e0 + k * e1) / 7);
    } else {
        for (uint32_t k = 1; k <= 4; ++k) out[k + 1] = uint8_t(((5 - k) * e0 + k * e1) / 5);
        out[6] = 0;
        out[7] = 255;
    }
}

// -128 and -127 both become -1, which keeps the range symmetric around 0.
inline float snorm8(int8_t b) { return b <= -127 ? -1.0f : float(b) / 127.0f; }

}  // namespace

Rgba8Block decode_bc1_block(const uint8_t* block, bool three_colour_allowed) {
    const uint32_t c0 = read_le16(block), c1 = read_le16(block + 2);
    std::array<uint8_t, 4> pal[4];
    pal[0] = expand565(c0);
    pal[1] = expand565(c1);
    // Compares the raw 565 words, not the expanded colours. Equal words also select this mode, in
    // which index 3 is transparent black.
    if (three_colour_allowed && c0 <= c1) {
        for (int ch = 0; ch < 3; ++ch) pal[2][ch] = uint8_t((pal[0][ch] + pal[1][ch]) / 2);
        pal[2][3] = 255;
        pal[3] = {0, 0, 0, 0};
    } else {
        for (int ch = 0; ch < 3; ++ch) {
            pal[2][ch] = uint8_t((2 * pal[0][ch] + pal[1][ch]) / 3);
            pal[3][ch] = uint8_t((pal[0][ch] + 2 * pal[1][ch]) / 3);
        }
        pal[2][3] = pal[3][3] = 255;
    }
    const uint32_t indices = read_le32(block + 4);
    Rgba8Block out;
    // Two bits per pixel, lowest first: pixel 5 takes bits 10 and 11.
    for (int i = 0; i < 16; ++i) out[i] = pal[(indices >> (2 * i)) & 3];
    return out;
}

Rgba8Block decode_bc2_block(const uint8_t* block) {
    // The colour half comes second. Passing false keeps four opaque colours whatever the order of
    // c0 and c1; the loop then replaces only the alpha.
    Rgba8Block out = decode_bc1_block(block + 8, false);
    for (int k = 0; k < 8; ++k) {
        // 17 stretches 4 bits to 8 exactly (15 * 17 = 255). The low nibble belongs to the even
        // pixel.
        out[2 * k][3] = uint8_t((block[k] & 15) * 17);
        out[2 * k + 1][3] = uint8_t((block[k] >> 4) * 17);
    }
    return out;
}

std::array<uint8_t, 16> decode_alpha_block(const uint8_t* block) {
    uint8_t pal[8];
    alpha_palette(block[0], block[1], pal);
    // Sixteen 3-bit indices fill the 48 bits. Some straddle bytes (pixel 2 takes bits 6 to 8), so
    // they are read as one integer.
    const uint64_t bits = read_le_n(block + 2, 6);
    std::array<uint8_t, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (3 * i)) & 7];
    return out;
}

std::array<float, 16> decode_signed_alpha_block(const uint8_t* block) {
    const int8_t e0 = int8_t(block[0]), e1 = int8_t(block[1]);
    const float f0 = snorm8(e0), f1 = snorm8(e1);
    float pal[8];
    pal[0] = f0;
    pal[1] = f1;
    // Compares the stored bytes, not the floats: -127 against -128 still selects the eight-step
    // palette, though both ends are -1.
    if (e0 > e1) {
        for (int k = 1; k <= 6; ++k) pal[k + 1] = (float(7 - k) * f0 + float(k) * f1) / 7.0f;
    } else {
        for (int k = 1; k <= 4; ++k) pal[k + 1] = (float(5 - k) * f0 + float(k) * f1) / 5.0f;
        pal[6] = -1.0f;
        pal[7] = 1.0f;
    }
    const uint64_t bits = read_le_n(block + 2, 6);
    std::array<float, 16> out;
    for (int i = 0; i < 16; ++i) out[i] = pal[(bits >> (3 * i)) & 7];
    return out;
}

Rgba8Block decode_bc3_block(const uint8_t* block) {
    Rgba8Block out = decode_bc1_block(block + 8, false);
    const std::array<uint8_t, 16> a = decode_alpha_block(block);
    for (int i = 0; i < 16; ++i) out[i][3] = a[i];
    return out;
}

Rgba8Block decode_bc4_block(const uint8_t* block) {
    const std::array<uint8_t, 16> r = decode_alpha_block(block);
    Rgba8Block out;
    // The single channel is repeated as grey.
    for (int i = 0; i < 16; ++i) out[i] = {r[i], r[i], r[i], 255};
    return out;
}

Rgba8Block decode_bc5_block(const uint8_t* block) {
    const std::array<uint8_t, 16> r = decode_alpha_block(block);
    const std::array<uint8_t, 16> g = decode_alpha_block(block + 8);
    Rgba8Block out;
    // Blue stays 0; no third component is derived from the other two.
    for (int i = 0; i < 16; ++i) out[i] = {r[i], g[i], 0, 255};
    return out;
}

RgbaFloatBlock decode_bc4_snorm_block(const uint8_t* block) {
    const std::array<float, 16> v = decode_signed_alpha_block(block);
    RgbaFloatBlock out;
    // Negative values are passed on as they are, hence the float block.
    for (int i = 0; i < 16; ++i) out[i] = {v[i], v[i], v[i], 1.0f};
    return out;
}

RgbaFloatBlock decode_bc5_snorm_block(const uint8_t* block) {
    const std::array<float, 16> r = decode_signed_alpha_block(block);
    const std::array<float, 16> g = decode_signed_alpha_block(block + 8);
    RgbaFloatBlock out;
    for (int i = 0; i < 16; ++i) out[i] = {r[i], g[i], 0.0f, 1.0f};
    return out;
}

}  // namespace tarnwick
