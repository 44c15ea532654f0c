#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>

#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;

namespace {

void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct Ktx2 {
    uint32_t vk = 37, width = 4, height = 4, depth = 0, layers = 0, faces = 1, levels = 1, scheme = 0;
    uint8_t model = 1, transfer = 1, channel = 0;
    uint32_t dfd_length = 44;
    std::vector<uint8_t> level;  // level 0 as stored (compressed or not)
    uint64_t full_length = 0;    // 0: the stored length

    std::vector<uint8_t> build() const {
        const size_t index = 80, dfd = index + 24 * std::max<uint32_t>(1, levels);
        std::vector<uint8_t> b(dfd + dfd_length, 0);
        static const uint8_t id[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
        std::memcpy(b.data(), id, 12);
        put(b, 12, vk, 4);
        put(b, 16, 1, 4);
        put(b, 20, width, 4);
        put(b, 24, height, 4);
        put(b, 28, depth, 4);
        put(b, 32, layers, 4);
        put(b, 36, faces, 4);
        put(b, 40, levels, 4);
        put(b, 44, scheme, 4);
        put(b, 48, dfd, 4);
        put(b, 52, dfd_length, 4);
        b[dfd + 12] = model;
        b[dfd + 14] = transfer;
        b[dfd + 31] = channel;
        put(b, index, b.size(), 8);
        put(b, index + 8, level.size(), 8);
        put(b, index + 16, full_length ? full_length : level.size(), 8);
        b.insert(b.end(), level.begin(), level.end());
        return b;
    }
};

std::vector<uint8_t> zstd(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

std::string error_of(const std::vector<uint8_t>& b) {
    Result<Image> r = make_ktx2_decoder()->decode(b);
    return r.ok() ? "ok" : std::string(r.error());
}

}  // namespace

TEST(Ktx2, RawFormatsPlainAndZstd) {
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 4);
    Ktx2 plain;
    plain.level = rgba;
    Ktx2 packed = plain;
    packed.scheme = 2;
    packed.level = zstd(rgba);
    packed.full_length = rgba.size();
    // A cube map's level holds six faces; the first is shown.
    Ktx2 cube = packed;
    std::vector<uint8_t> faces;
    for (int f = 0; f < 6; ++f) faces.insert(faces.end(), rgba.begin(), rgba.end());
    cube.faces = 6;
    cube.level = zstd(faces);
    cube.full_length = faces.size();
    for (const Ktx2* k : {&plain, &packed, &cube}) {
        Result<Image> r = make_ktx2_decoder()->decode(k->build());
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->width, 4u);
        EXPECT_FLOAT_EQ(r->pixels[5], 20.0f / 255);
        EXPECT_FLOAT_EQ(r->pixels[63], 252.0f / 255);
    }
    // BC1 through the block decoder: one white block.
    Ktx2 bc1;
    bc1.vk = 131;
    bc1.level = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Result<Image> r = make_ktx2_decoder()->decode(bc1.build());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FLOAT_EQ(r->pixels[0], 1.0f);
    EXPECT_FLOAT_EQ(r->pixels[3], 1.0f);
}

TEST(Ktx2, Refusals) {
    Ktx2 big;
    big.width = big.height = 10000;
    Ktx2 uastc;
    uastc.vk = 0;
    uastc.model = 166;
    Ktx2 hdr = uastc;
    hdr.model = 167;
    Ktx2 etc1s = uastc;
    etc1s.model = 163;
    etc1s.scheme = 1;
    Ktx2 short_level;
    short_level.level.resize(10);
    Ktx2 bad_zstd;
    bad_zstd.scheme = 2;
    bad_zstd.level = {1, 2, 3, 4, 5, 6};
    bad_zstd.full_length = 64;
    Ktx2 wrong_size = bad_zstd;
    wrong_size.full_length = 65;
    Ktx2 levels;
    levels.levels = 1000;
    std::vector<uint8_t> past_end = Ktx2{}.build();
    put(past_end, 80, 1u << 30, 8);
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {big.build(), "ktx2: this file declares 10000x10000 texels, over the limit of 67108864"},
        {uastc.build(), "ktx2: mip level 0 is shorter than its texels"},
        {hdr.build(), "ktx2: this file is UASTC HDR, which is not read yet"},
        {etc1s.build(), "ktx2: the supercompression data runs past the end of the file"},
        {short_level.build(), "ktx2: mip level 0 is shorter than its texels"},
        {bad_zstd.build(), "ktx2: the Zstandard data of mip level 0 has the wrong size"},
        {wrong_size.build(), "ktx2: mip level 0 declares the wrong size"},
        {levels.build(), "ktx2: the file declares more than 32 mip levels"},
        {past_end, "ktx2: mip level 0 runs past the end of the file"},
        {{'s', 'B', 0, 0}, "ktx2: not a readable .basis file"},
    };
    for (const auto& [bytes, want] : cases) EXPECT_EQ(error_of(bytes), want) << want;
}

TEST(Ktx2, Probe) {
    Ktx2 uastc;
    uastc.vk = 0;
    uastc.model = 166;
    uastc.channel = 3;
    Result<ImageInfo> info = make_ktx2_decoder()->probe(uastc.build());
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->channels, 4u);
    EXPECT_EQ(info->high_precision, 0);
    uastc.channel = 0;
    EXPECT_EQ(make_ktx2_decoder()->probe(uastc.build())->channels, 3u);
    // A .basis file of 30 x 30 texels (8 x 8 blocks) probes as 30 x 30.
    std::vector<uint8_t> basis(77 + 23, 0);
    basis[0] = 's';
    basis[1] = 'B';
    put(basis, 4, 77, 2);
    put(basis, 14, 1, 3);
    put(basis, 17, 1, 3);
    put(basis, 65, 77, 4);
    put(basis, 77 + 5, 30, 2);
    put(basis, 77 + 7, 30, 2);
    put(basis, 77 + 9, 8, 2);
    put(basis, 77 + 11, 8, 2);
    Result<ImageInfo> b = make_ktx2_decoder()->probe(basis);
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(b->width, 30u);
    EXPECT_EQ(b->height, 30u);
    put(basis, 65, 1000, 4);  // the slice table past the end
    EXPECT_FALSE(make_ktx2_decoder()->probe(basis).ok());
}
