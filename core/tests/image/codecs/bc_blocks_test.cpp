#include <gtest/gtest.h>

#include <cstring>

#include "image/codecs/bc_tables.h"
#include "tarnwick/image/codecs/bc_blocks.h"

using namespace tarnwick;

TEST(BcBlocks, Bc1Palettes) {
    // c0 == c1: three-colour mode in BC1 (index 3 transparent black), four
    // colours inside BC3.
    const uint8_t equal[8] = {0x1F, 0x00, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};  // indices 0,1,2,3 per row
    const Rgba8Block bc1 = decode_bc1_block(equal, true);
    EXPECT_EQ(bc1[0], (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(bc1[2], (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(bc1[3], (std::array<uint8_t, 4>{0, 0, 0, 0}));
    uint8_t bc3[16] = {255, 255};
    std::memcpy(bc3 + 8, equal, 8);
    EXPECT_EQ(decode_bc3_block(bc3)[3], (std::array<uint8_t, 4>{0, 0, 255, 255}));
    // White and black: thirds 170 and 85.
    const uint8_t wb[8] = {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0};
    const Rgba8Block t = decode_bc1_block(wb, true);
    EXPECT_EQ(t[2], (std::array<uint8_t, 4>{170, 170, 170, 255}));
    EXPECT_EQ(t[3], (std::array<uint8_t, 4>{85, 85, 85, 255}));
}

TEST(BcBlocks, AlphaPalettes) {
    // Indices 0..7 on texels 0..7: 3-bit fields 0,1,2,...,7.
    uint8_t block[8] = {255, 0};
    uint64_t bits = 0;
    for (uint64_t i = 0; i < 8; ++i) bits |= i << (3 * i);
    for (int i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
    const std::array<uint8_t, 16> a = decode_alpha_block(block);
    EXPECT_EQ((std::vector<uint8_t>(a.begin() + 2, a.begin() + 8)), (std::vector<uint8_t>{218, 182, 145, 109, 72, 36}));
    block[0] = block[1] = 100;
    const std::array<uint8_t, 16> b = decode_alpha_block(block);
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 2, b.begin() + 8)), (std::vector<uint8_t>{100, 100, 100, 100, 0, 255}));
    // Signed bytes -128 and -127: e0 < e1, six-value palette, both -1.
    block[0] = 0x80;
    block[1] = 0x81;
    const std::array<float, 16> s = decode_signed_alpha_block(block);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(s[size_t(i)], -1.0f) << i;
    EXPECT_FLOAT_EQ(s[6], -1.0f);
    EXPECT_FLOAT_EQ(s[7], 1.0f);
    // BC2 nibbles: 15 -> 255, 1 -> 17.
    uint8_t bc2[16] = {0xF1};
    const Rgba8Block e = decode_bc2_block(bc2);
    EXPECT_EQ(e[0][3], 17);
    EXPECT_EQ(e[1][3], 255);
}

TEST(BcBlocks, Bc6hAndBc7Refusals) {
    const uint8_t zeros[16] = {};
    EXPECT_EQ(std::string(decode_bc7_block(zeros).error()), "bc7: reserved mode 8 (no mode bit set - corrupt block?)");
    uint8_t reserved[16] = {0x13};
    EXPECT_EQ(std::string(decode_bc6h_block(reserved, false).error()), "bc6h: reserved mode bit pattern");
    EXPECT_EQ(std::string(decode_bc7_block({zeros, 15}).error()), "bc7: block shorter than 16 bytes");
    EXPECT_EQ(std::string(decode_bc6h_block({zeros, 15}, true).error()), "bc6h: block shorter than 16 bytes");
}

TEST(BcBlocks, Bc6hMode11Extremes) {
    // Mode 11 (00011): one region, ten-bit endpoints stored whole; all 1023.
    uint8_t block[16] = {};
    uint64_t lo = 0x03, hi = 0;
    for (int b = 5; b < 65; ++b) {
        if (b < 64) lo |= uint64_t(1) << b;
        else hi |= uint64_t(1) << (b - 64);
    }
    std::memcpy(block, &lo, 8);
    std::memcpy(block + 8, &hi, 8);
    Result<RgbFloatBlock> r = decode_bc6h_block(block, false);
    ASSERT_TRUE(r.ok()) << r.error();
    for (const auto& t : *r)
        for (float v : t) EXPECT_FLOAT_EQ(v, 65504.0f);
}

TEST(BcBlocks, Bc7Mode4IndexSelection) {
    // Mode 4 with index selection 1: colour from the 3-bit set, alpha from the
    // 2-bit set. Endpoints: colour 0 -> 31 (5 bits), alpha 63 -> 0 (6 bits);
    // every 2-bit index 1 and every 3-bit index 7.
    struct Writer {
        uint8_t b[16] = {};
        uint32_t pos = 0;
        void put(uint32_t v, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i, ++pos)
                if (v >> i & 1) b[pos / 8] = uint8_t(b[pos / 8] | 1 << (pos % 8));
        }
    } w;
    w.put(1 << 4, 5);  // mode 4
    w.put(0, 2);       // rotation
    w.put(1, 1);       // index selection
    for (int ch = 0; ch < 3; ++ch) w.put(0, 5), w.put(31, 5);
    w.put(63, 6);
    w.put(0, 6);
    w.put(1, 1);  // texel 0 of the 2-bit set: one bit fewer
    for (int i = 1; i < 16; ++i) w.put(1, 2);
    w.put(3, 2);  // texel 0 of the 3-bit set
    for (int i = 1; i < 16; ++i) w.put(7, 3);
    ASSERT_EQ(w.pos, 128u);
    Result<Rgba8Block> r = decode_bc7_block(w.b);
    ASSERT_TRUE(r.ok());
    // Colour: index 7 of 3 bits -> weight 64 -> 255 (texel 0: index 3 -> 27).
    EXPECT_EQ((*r)[1][0], 255);
    EXPECT_EQ((*r)[0][0], uint8_t((37 * 0 + 27 * 255 + 32) >> 6));
    // Alpha: index 1 of 2 bits -> weight 21 between 255 and 0.
    EXPECT_EQ((*r)[1][3], uint8_t((43 * 255 + 32) >> 6));
}

TEST(BcBlocks, AnchorsLieInTheirSubsets) {
    for (int p = 0; p < 64; ++p) {
        EXPECT_EQ(kBc7Partition2[size_t(p)][kBc7Anchor2[p]], 1) << p;
        EXPECT_EQ(kBc7Partition3[p][kBc7Anchor3Second[p]], 1) << p;
        EXPECT_EQ(kBc7Partition3[p][kBc7Anchor3Third[p]], 2) << p;
        EXPECT_EQ(kBc7Partition2[size_t(p)][0], 0) << p;
        EXPECT_EQ(kBc7Partition3[p][0], 0) << p;
    }
}
