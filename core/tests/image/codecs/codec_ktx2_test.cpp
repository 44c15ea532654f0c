/*
 * Builds small KTX2 and .basis files in memory and runs them through the decoder from
 * make_ktx2_decoder(), so no fixture files are needed. A test sets fields of a plain struct,
 * build() lays them out as a container, and the bytes go to decode, decode_scaled or probe. Valid
 * files are checked by pixel value or against the full decode shrunk to the same box. Broken ones
 * are checked by the exact error text, so rewording a decoder message means changing the expected
 * string here too.
 */
#include <gtest/gtest.h>

#include <zstd.h>

#include <cstring>

#include "scaled_check.h"
#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;

namespace {

// Writes the low bytes of v in little-endian order over bytes that already exist; it never grows
// b, so at + bytes must not exceed its size. For example, put(b, 4, 77, 2) stores 77 and then 0.
void put(std::vector<uint8_t>& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The defaults describe a 4 x 4 picture with one level but leave that level empty, so a test that
// expects a successful decode has to fill it: 64 bytes for the default format.
struct Ktx2 {
    uint32_t vk = 37, width = 4, height = 4, depth = 0, layers = 0, faces = 1, levels = 1, scheme = 0;
    uint8_t model = 1, transfer = 1, channel = 0;
    uint32_t dfd_length = 44;
    std::vector<uint8_t> level;  // level 0 as stored (compressed or not)
    std::vector<std::vector<uint8_t>> smaller;  // levels 1, 2, ... stored plain
    // Must be set whenever level is compressed, because the fallback would then declare the
    // compressed size as the unpacked one.
    uint64_t full_length = 0;    // 0: the stored length

    std::vector<uint8_t> build() const {
        // The level index starts at byte 80 with 24 bytes for each level, and the descriptor
        // follows it: byte 104 for one level, 200 for five. A count of 0 still gets one entry,
        // since level 0 is written regardless.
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
        // These fixed offsets reach byte 31 of the descriptor, so dfd_length has to be at least
        // 32.
        b[dfd + 12] = model;
        b[dfd + 14] = transfer;
        b[dfd + 31] = channel;
        // The level's offset is the file size before its bytes are appended, so this must run
        // ahead of the insert. The same order holds in the loop below.
        put(b, index, b.size(), 8);
        put(b, index + 8, level.size(), 8);
        put(b, index + 16, full_length ? full_length : level.size(), 8);
        b.insert(b.end(), level.begin(), level.end());
        // Entry i + 1 must lie inside the index, so levels has to be at least smaller.size() + 1;
        // otherwise these writes land on the descriptor. Levels are stored largest first, which
        // puts the smallest at the end of the file.
        for (size_t i = 0; i < smaller.size(); ++i) {
            put(b, index + 24 * (i + 1), b.size(), 8);
            put(b, index + 24 * (i + 1) + 8, smaller[i].size(), 8);
            put(b, index + 24 * (i + 1) + 16, smaller[i].size(), 8);
            b.insert(b.end(), smaller[i].begin(), smaller[i].end());
        }
        return b;
    }
};

// The buffer starts at the worst-case size and is then cut to the byte count that ZSTD_compress
// returns.
std::vector<uint8_t> zstd(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out(ZSTD_compressBound(raw.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), raw.data(), raw.size(), 3));
    return out;
}

// Success gives "ok", which matches no expected message, so a file that is wrongly accepted shows
// up as a plain string mismatch.
std::string error_of(const std::vector<uint8_t>& b) {
    Result<Image> r = make_ktx2_decoder()->decode(b);
    return r.ok() ? "ok" : std::string(r.error());
}

}  // namespace

TEST(Ktx2, RawFormatsPlainAndZstd) {
    std::vector<uint8_t> rgba(4 * 4 * 4);
    // The ramp ends at 63 * 4 = 252, so no byte wraps and a sample's index gives its value: sample
    // 5 is 20, sample 63 is 252.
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
    // All six faces are copies of the same texels, so the cube shares the expectations of the two
    // flat files.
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
    // Both endpoint colours are 0xFFFF and every index is 0, so all sixteen texels take the first
    // endpoint, opaque white.
    bc1.level = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    Result<Image> r = make_ktx2_decoder()->decode(bc1.build());
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FLOAT_EQ(r->pixels[0], 1.0f);
    EXPECT_FLOAT_EQ(r->pixels[3], 1.0f);
}

// A thumbnail reads the smallest level that still covers the box. Level 0
// is uniform in 4x4 blocks and each level is the 2x2 average of the one
// above, plus one step in level 2, so a thumbnail from level 2 is told from
// one made of level 0 and still lies within one level of it.
TEST(Ktx2, ScaledReadsTheCoveringMipLevel) {
    Ktx2 k;
    k.width = k.height = 16;
    k.levels = 5;
    std::vector<std::vector<uint8_t>> levels(1, std::vector<uint8_t>(16 * 16 * 4));
    for (size_t i = 0; i < levels[0].size(); ++i) {
        const size_t x = i / 4 % 16, y = i / 64, c = i % 4;
        // Values stay within 20 to 219, which leaves room for the extra step in level 2. Texel (4,
        // 0), channel 0 gives 37 + 20 = 57.
        levels[0][i] = uint8_t(((x / 4) * 37 + (y / 4) * 53 + c * 17) % 200 + 20);
    }
    // Runs for sides 8, 4, 2 and 1, then 1 / 2 gives 0 and ends the loop. With level 0 that makes
    // the five levels declared above.
    for (uint32_t side = 8; side >= 1; side /= 2) {
        // This reference is into levels, and push_back may move the elements, so the push has to
        // stay the last step of the body.
        const std::vector<uint8_t>& up = levels.back();
        std::vector<uint8_t> down(size_t(side) * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    auto at = [&](uint32_t sx, uint32_t sy) { return up[(size_t(sy) * side * 2 + sx) * 4 + c]; };
                    const uint32_t sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                         at(2 * x + 1, 2 * y + 1);
                    // Adding 2 rounds to nearest. Four texels of 57 sum to 228 and give 57 again
                    // in level 1, but 58 in level 2, where side is 4.
                    down[(size_t(y) * side + x) * 4 + c] = uint8_t((sum + 2) / 4 + (side == 4 ? 1 : 0));
                }
        levels.push_back(down);
    }
    k.level = levels[0];
    k.smaller.assign(levels.begin() + 1, levels.end());
    const std::vector<uint8_t> file = k.build();
    Result<Image> full = make_ktx2_decoder()->decode(file);
    ASSERT_TRUE(full.ok()) << full.error();
    struct Case {
        uint32_t box;
        const std::vector<uint8_t>& level;
    };
    for (const Case& c : {Case{4, levels[2]}, Case{8, levels[1]}, Case{16, levels[0]}}) {
        Result<Image> scaled = make_ktx2_decoder()->decode_scaled(file, c.box, c.box, nullptr, nullptr);
        ASSERT_TRUE(scaled.ok()) << scaled.error();
        const Image expected = downscale_to_fit(*full, c.box, c.box);
        ASSERT_EQ(scaled->width, expected.width) << c.box;
        ASSERT_EQ(scaled->height, expected.height) << c.box;
        // One step of 1/255 is allowed, plus a little for float rounding, because the level 2
        // thumbnail is one step above the shrunk level 0.
        for (size_t i = 0; i < expected.pixels.size(); ++i)
            EXPECT_NEAR(scaled->pixels[i], expected.pixels[i], 1.01f / 255) << c.box << " at " << i;
        // This is the check that tells the levels apart: for box 4 the block of 57 must come out
        // as 58, which shrinking level 0 would not give.
        for (size_t i = 0; i < c.level.size(); ++i)
                EXPECT_FLOAT_EQ(scaled->pixels[i], c.level[i] / 255.0f) << c.box << " at " << i;
    }
    // A picture wider than tall needs less height than the box has: 16 x 4
    // in an 8 x 8 box shows as 8 x 2, which level 1 covers.
    Ktx2 wide;
    wide.width = 16, wide.height = 4, wide.levels = 3;
    // Each level is one flat value, 30, 90 or 150, so a single sample reveals which one was read.
    wide.level.assign(16 * 4 * 4, 30);
    wide.smaller = {std::vector<uint8_t>(8 * 2 * 4, 90), std::vector<uint8_t>(4 * 1 * 4, 150)};
    Result<Image> wide_scaled = make_ktx2_decoder()->decode_scaled(wide.build(), 8, 8, nullptr, nullptr);
    ASSERT_TRUE(wide_scaled.ok()) << wide_scaled.error();
    EXPECT_EQ(wide_scaled->width, 8u);
    EXPECT_EQ(wide_scaled->height, 2u);
    EXPECT_FLOAT_EQ(wide_scaled->pixels[0], 90 / 255.0f);
    // A level that runs past the end of the file is named.
    std::vector<uint8_t> cut = file;
    // The last level is a single texel of 4 bytes, so dropping 5 removes all of it and one byte of
    // level 3. The 1 x 1 box makes level 4 the one that is read.
    cut.resize(cut.size() - 5);
    Result<Image> r = make_ktx2_decoder()->decode_scaled(cut, 1, 1, nullptr, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "ktx2: mip level 4 runs past the end of the file");
}

// A thumbnail of a level with no smaller levels is the level decoded and
// shrunk, to the last bit: the block formats (the RGB-only BC1 ones with
// their punch-through alpha dropped), sRGB, uncompressed rows, and Zstandard.
TEST(Ktx2, ScaledWithoutMipsMatchesFullThenShrunk) {
    struct Case {
        // Partial blocks count as whole: 37 x 23 takes 10 x 6 = 60 blocks, which is 480 bytes at 8
        // per block and 960 at 16.
        uint32_t vk, bytes;  // bytes of the 37 x 23 level
        bool packed;
    };
    const Case cases[] = {{131, 480, false}, {132, 480, false}, {133, 480, false}, {137, 960, false},
                          {138, 960, true},  {141, 960, false}, {145, 960, false}, {146, 960, true},
                          {37, 37 * 23 * 4, false}, {43, 37 * 23 * 4, true}};
    for (const Case& c : cases) {
        Ktx2 k;
        k.vk = c.vk;
        k.width = 37;
        k.height = 23;
        std::vector<uint8_t> texels(c.bytes);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 131 + i / 7 * 29 + 3);
        k.level = c.packed ? zstd(texels) : texels;
        if (c.packed) {
            k.scheme = 2;
            k.full_length = texels.size();
        }
        tw_test::expect_scaled_matches_full(*make_ktx2_decoder(), "vk format " + std::to_string(c.vk), k.build(),
                                            {1, 7, 16, 37}, 0.0f);
    }
}

TEST(Ktx2, Refusals) {
    Ktx2 big;
    // 100,000,000 texels exceed the limit. The level is empty as well, so the expected message
    // also requires the size limit to be checked before the level's length.
    big.width = big.height = 10000;
    Ktx2 uastc;
    // Expected to get as far as the level data and fail only because the level is empty, unlike
    // the HDR variant below, which is refused for its model.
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
    // 64 is the correct size for 4 x 4 texels of 4 bytes, so the declared size passes and the
    // failure comes from the data. With 65, the same data must be refused for the declared size
    // instead.
    bad_zstd.full_length = 64;
    Ktx2 wrong_size = bad_zstd;
    wrong_size.full_length = 65;
    Ktx2 levels;
    levels.levels = 1000;
    std::vector<uint8_t> past_end = Ktx2{}.build();
    // Overwrites the offset in level 0's index entry, pointing it about 1 GiB into a file of 148
    // bytes.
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
    // Channel 3 must be reported as four channels and channel 0 as three. The level is empty, so
    // probing has to work from the header and descriptor alone.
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
    // Eight blocks span 32 texels, so a result of 30 shows that the size comes from these fields
    // and not from the block counts.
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
