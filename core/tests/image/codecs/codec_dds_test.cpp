/*
 * Exercises the DDS decoder on files built byte by byte in memory and on pillow's samples. The
 * in-memory files grow in layers: a 128-byte legacy header, then a FourCC or channel masks in its
 * pixel format, then for DX10 a 20-byte extension, with tests patching single fields at fixed
 * offsets afterwards. From there the tests compare refusal texts, decoded floats, the mip level a
 * scaled decode picks, and probe results. Sample files are compared with reference PNGs loaded
 * through stb_image, after the decoded floats are brought back to 8-bit steps.
 */
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "sample_files.h"
#include "scaled_check.h"
#include "tarnwick/image/codecs/decoders.h"

using namespace tarnwick;

namespace {

// Overwrites four bytes in place, lowest byte first as DDS stores its fields. The buffer must
// already reach at + 4, since nothing here grows it.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A legacy header; the caller fills the pixel format and appends texels.
std::vector<uint8_t> legacy_header(uint32_t w, uint32_t h, uint32_t mips = 1) {
    // 128 bytes are the 4-byte magic plus the 124-byte header, so offsets in these tests count
    // from the start of the file. Fields left at zero, such as depth at 24 and the cubemap flags
    // at 112, describe a plain 2-D texture.
    std::vector<uint8_t> b(128, 0);
    std::memcpy(b.data(), "DDS ", 4);
    put32(b, 4, 124);
    put32(b, 12, h);
    put32(b, 16, w);
    put32(b, 28, mips);
    // The pixel format is a structure of its own inside the header and carries its own size, 32,
    // which is separate from the 124 at offset 4.
    put32(b, 76, 32);
    return b;
}

// Flag 0x4 at offset 80 says the format is named by the four characters at 84. The code must have
// at least four characters, because exactly four are copied without the terminator. The data bytes
// are zeros appended after the header.
std::vector<uint8_t> fourcc_file(const char* code, uint32_t w, uint32_t h, size_t data) {
    std::vector<uint8_t> b = legacy_header(w, h);
    put32(b, 80, 0x4);
    std::memcpy(b.data() + 84, code, 4);
    b.resize(b.size() + data, 0);
    return b;
}

// Builds on a legacy file whose FourCC is DX10, which announces 20 more header bytes. Texels
// therefore start at 148, the offset the tests use when they patch pixel data. The defaults
// describe a single 2-D texture: dimension 3, no misc flags, array size 1.
std::vector<uint8_t> dx10_file(uint32_t format, uint32_t w, uint32_t h, size_t data,
                               uint32_t dimension = 3, uint32_t misc = 0, uint32_t array = 1) {
    std::vector<uint8_t> b = fourcc_file("DX10", w, h, 0);
    b.resize(148, 0);
    put32(b, 128, format);
    put32(b, 132, dimension);
    put32(b, 136, misc);
    put32(b, 140, array);
    b.resize(b.size() + data, 0);
    return b;
}

// Describes uncompressed texels by bit count and channel masks. The flags say which masks count:
// 0x40 colour, 0x1 alpha beside it, 0x2 alpha alone, 0x20000 luminance. Texels are appended as
// given, so a 16-bit value goes in low byte first.
std::vector<uint8_t> mask_file(uint32_t flags, uint32_t bits, uint32_t r, uint32_t g, uint32_t bl,
                               uint32_t a, std::vector<uint8_t> texels, uint32_t w = 1, uint32_t h = 1) {
    std::vector<uint8_t> b = legacy_header(w, h);
    put32(b, 80, flags);
    put32(b, 88, bits);
    put32(b, 92, r);
    put32(b, 96, g);
    put32(b, 100, bl);
    put32(b, 104, a);
    b.insert(b.end(), texels.begin(), texels.end());
    return b;
}

// Makes a new decoder on each call, so no test can lean on state left by an earlier decode.
std::unique_ptr<ImageDecoder> dds() { return make_dds_decoder(); }

// Folds success into the string "ok", so one comparison checks both that a file is refused and
// that the wording is right.
std::string decode_error(const std::vector<uint8_t>& bytes) {
    Result<Image> r = dds()->decode(bytes);
    return r.ok() ? "ok" : std::string(r.error());
}

}  // namespace

// Each file breaks one rule, and some also pin the order of the checks. The four bytes DDSX are
// too short as well, yet must be reported as bad magic; the 65536 x 1025 file has no data at all,
// yet must be reported as too large.
TEST(Dds, HeaderRefusals) {
    std::vector<uint8_t> bad_size = legacy_header(4, 4);
    put32(bad_size, 4, 100);
    std::vector<uint8_t> bad_pf = legacy_header(4, 4);
    put32(bad_pf, 76, 30);
    std::vector<uint8_t> volume = fourcc_file("DXT1", 4, 4, 8);
    put32(volume, 24, 2);
    std::vector<uint8_t> cube = fourcc_file("DXT1", 4, 4, 8);
    put32(cube, 112, 0x200);
    // With no data appended the file stops at byte 128, just where the 20-byte extension should
    // begin.
    std::vector<uint8_t> dx10_short = fourcc_file("DX10", 4, 4, 0);
    // The 8 x 8 DXT1 case needs 2 x 2 blocks of 8 bytes, 32 in all, and gets 8.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {{'D', 'D', 'S', ' '}, "dds: the file ends inside its header"},
        {{'D', 'D', 'S', 'X'}, "dds: not a DDS file (bad magic)"},
        {bad_size, "dds: the header's size field is damaged"},
        {bad_pf, "dds: the pixel format's size field is damaged"},
        {volume, "dds: volume textures are not supported"},
        {cube, "dds: cubemap textures are not supported"},
        {dx10_short, "dds: the file ends inside its extended header"},
        {dx10_file(71, 4, 4, 8, 4), "dds: volume textures are not supported"},
        {dx10_file(71, 4, 4, 8, 3, 0x4), "dds: cubemap textures are not supported"},
        {dx10_file(71, 4, 4, 8, 3, 0, 6), "dds: texture arrays are not supported"},
        {dx10_file(70, 4, 4, 8), "dds: unsupported DXGI_FORMAT 70 (BC1_TYPELESS)"},
        {dx10_file(82, 4, 4, 8), "dds: unsupported DXGI_FORMAT 82 (BC5_TYPELESS)"},
        {dx10_file(132, 4, 4, 8), "dds: unsupported DXGI_FORMAT 132 (V408)"},
        {dx10_file(120, 4, 4, 8), "dds: unsupported DXGI_FORMAT 120"},
        {fourcc_file("DXT2", 4, 4, 16), "dds: unsupported legacy DDS FourCC"},
        {mask_file(0x40, 16, 0xf, 0xf0, 0xf00, 0, {0, 0}), "dds: unsupported legacy DDS pixel format"},
        {fourcc_file("DXT1", 0, 4, 8), "dds: implausible dimensions (zero width or height)"},
        {fourcc_file("DXT1", 8, 8, 8), "dds: declared mip 0 data does not fit in the file"},
        {fourcc_file("DXT1", 65536, 1025, 0), "dds: image too large"},
    };
    // Header texts carry the decoder's name, given by the decoder interface.
    for (const auto& [bytes, want] : cases) EXPECT_EQ(decode_error(bytes), want) << want;
    // Three bytes cannot hold the four-byte magic, so a matching prefix is not enough.
    EXPECT_FALSE(dds()->sniff(std::vector<uint8_t>{'D', 'D', 'S'}));
}

TEST(Dds, AcceptedDx10Variants) {
    // arraySize 0 and a 1-D resource dimension both read as a plain texture.
    EXPECT_EQ(decode_error(dx10_file(71, 4, 4, 8, 3, 0, 0)), "ok");
    // One row of four texels still takes a whole 8-byte block.
    EXPECT_EQ(decode_error(dx10_file(71, 4, 1, 8, 2)), "ok");
}

TEST(Dds, LegacyMaskFormats) {
    struct Case {
        std::vector<uint8_t> file;
        float r, g, b, a;
    };
    // Texel bytes read low byte first: {0x0f, 0xf0} is 0xf00f, which under the 4:4:4:4 masks gives
    // alpha 15, red 0, green 0 and blue 15, hence 0, 0, 1, 1. In the last case 0xc00003ff fills
    // the ten red bits and both alpha bits.
    const Case cases[] = {
        // 16-bit 1:5:5:5 with an alpha mask that counts: the top bit is alpha.
        {mask_file(0x41, 16, 0x7c00, 0x3e0, 0x1f, 0x8000, {0x1f, 0x00}), 0, 0, 1, 0},
        // Without a counting alpha (X1R5G5B5) the top bit is padding: opaque.
        {mask_file(0x40, 16, 0x7c00, 0x3e0, 0x1f, 0, {0x1f, 0x00}), 0, 0, 1, 1},
        {mask_file(0x40, 16, 0x7c00, 0x3e0, 0x1f, 0x8000, {0x1f, 0x00}), 0, 0, 1, 1},
        // A 32-bit alpha mask without the alpha-pixels flag reads as opaque BGRX.
        {mask_file(0x40, 32, 0xff0000, 0xff00, 0xff, 0xff000000, {255, 0, 0, 0}), 0, 0, 1, 1},
        {mask_file(0x41, 32, 0xff0000, 0xff00, 0xff, 0xff000000, {255, 0, 0, 51}), 0, 0, 1, 0.2f},
        {mask_file(0x41, 32, 0xff, 0xff00, 0xff0000, 0xff000000, {255, 0, 0, 255}), 1, 0, 0, 1},
        {mask_file(0x40, 24, 0xff0000, 0xff00, 0xff, 0, {0, 0, 255}), 1, 0, 0, 1},
        {mask_file(0x40, 16, 0xf800, 0x7e0, 0x1f, 0, {0x00, 0xf8}), 1, 0, 0, 1},
        {mask_file(0x41, 16, 0xf00, 0xf0, 0xf, 0xf000, {0x0f, 0xf0}), 0, 0, 1, 1},
        {mask_file(0x20000, 8, 0xff, 0, 0, 0, {255}), 1, 1, 1, 1},
        {mask_file(0x20000, 8, 0xff000000, 0xff000000, 0xff000000, 0, {255}), 1, 1, 1, 1},
        // Luminance and alpha: grey, and alpha from the second byte.
        {mask_file(0x20001, 16, 0xff, 0, 0, 0xff00, {255, 0}), 1, 1, 1, 0},
        {mask_file(0x20001, 16, 0xff, 0, 0, 0xff00, {0, 255}), 0, 0, 0, 1},
        {mask_file(0x2, 8, 0, 0, 0, 0xff, {255}), 1, 1, 1, 1},
        {mask_file(0x41, 32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000, {0xff, 0x03, 0, 0xc0}), 1, 0, 0, 1},
    };
    // The cases have no names, so their index is what identifies one in a failure message.
    int n = 0;
    for (const Case& c : cases) {
        Result<Image> r = dds()->decode(c.file);
        ASSERT_TRUE(r.ok()) << n << ": " << r.error();
        const float* p = r->pixels.data();
        EXPECT_NEAR(p[0], c.r, 1e-3) << n;
        EXPECT_NEAR(p[1], c.g, 1e-3) << n;
        EXPECT_NEAR(p[2], c.b, 1e-3) << n;
        EXPECT_NEAR(p[3], c.a, 1e-3) << n;
        ++n;
    }
}

// Signed data has two readings: by default -1..1 is moved to 0..1 for showing as a normal map,
// while the mode "snorm-raw" keeps the stored values.
TEST(Dds, SignedModes) {
    // BC5_SNORM with red -1 and green +1 everywhere.
    std::vector<uint8_t> file = dx10_file(84, 4, 4, 16);
    file[148] = 0x81;  // -127
    file[149] = 0x81;
    // Green has its own 8-byte block after red's, at 148 + 8. In both blocks the index bits stay
    // zero, which selects the first endpoint for all 16 texels.
    file[156] = 0x7f;
    file[157] = 0x7f;
    Result<Image> normal = dds()->decode(file);
    ASSERT_TRUE(normal.ok());
    EXPECT_FLOAT_EQ(normal->pixels[0], 0.0f);
    EXPECT_FLOAT_EQ(normal->pixels[1], 1.0f);
    // The format stores no blue; it counts as 0, which the default reading moves to 0.5 and the
    // raw one leaves at 0.
    EXPECT_FLOAT_EQ(normal->pixels[2], 0.5f);
    EXPECT_EQ(normal->two_channel, 2);
    Result<Image> raw = dds()->decode_with_mode(file, "snorm-raw");
    ASSERT_TRUE(raw.ok());
    EXPECT_FLOAT_EQ(raw->pixels[0], -1.0f);
    EXPECT_FLOAT_EQ(raw->pixels[2], 0.0f);
    EXPECT_EQ(raw->two_channel, 0);
    // A mode must match to the last character. With a trailing space the name is unknown, and the
    // decode falls back to the default reading instead of failing.
    EXPECT_EQ(dds()->decode_with_mode(file, "snorm-raw ")->pixels[0], 0.0f);
    ImageNotes notes = dds()->notes(file);
    ASSERT_EQ(notes.modes.size(), 2u);
    EXPECT_EQ(notes.mode, "snorm-normal");
    EXPECT_TRUE(dds()->notes(dx10_file(71, 4, 4, 8)).empty());
    // R8_SNORM -128 reads as -1 raw and 0 as a normal map.
    std::vector<uint8_t> r8 = dx10_file(63, 1, 1, 1);
    // Signed bytes scale by 127, so -128 would come out slightly below -1 unless it is clamped.
    r8[148] = 0x80;
    EXPECT_FLOAT_EQ(dds()->decode_with_mode(r8, "snorm-raw")->pixels[0], -1.0f);
    EXPECT_FLOAT_EQ(dds()->decode(r8)->pixels[0], 0.0f);
}

TEST(Dds, MipLevelsAndScaledDecode) {
    // 1024 x 512 R8 with 11 levels, level i all of value 10 + 20 i: a
    // scaled decode reads the smallest level that covers the picture as it
    // shows in the box (in a square box only the width matters here).
    size_t total = 0;
    // Each side is held at 1 or more: at level 10 the width is 1024 >> 10 = 1, but 512 >> 10 is 0.
    for (uint32_t i = 0; i < 11; ++i) total += size_t(std::max(1u, 1024u >> i)) * std::max(1u, 512u >> i);
    std::vector<uint8_t> file = dx10_file(61, 1024, 512, total);
    put32(file, 28, 11);
    // Levels lie back to back from the largest down, starting right after the 148 header bytes.
    for (size_t i = 0, at = 148; i < 11; ++i) {
        const size_t n = size_t(std::max(1u, 1024u >> i)) * std::max(1u, 512u >> i);
        std::fill(file.begin() + std::ptrdiff_t(at), file.begin() + std::ptrdiff_t(at + n), uint8_t(10 + 20 * i));
        at += n;
    }
    struct Box {
        uint32_t w, h, out_w, out_h, level;
    };
    // For the 100 x 100 box the picture shows at 100 x 50; level 3 is 128 x 64 and covers it,
    // level 4 at 64 x 32 does not. In the 1000 x 64 box the height is the limit, giving 128 x 64,
    // so level 3 fits exactly.
    for (const Box& b : {Box{100, 100, 100, 50, 3}, Box{128, 128, 128, 64, 3}, Box{127, 1000, 127, 63, 3},
                         Box{1000, 64, 128, 64, 3}, Box{64, 1000, 64, 32, 4}, Box{1, 1, 1, 1, 10}}) {
        Result<Image> small = dds()->decode_scaled(file, b.w, b.h, nullptr, nullptr);
        ASSERT_TRUE(small.ok()) << small.error();
        EXPECT_EQ(small->width, b.out_w) << b.w << "x" << b.h;
        EXPECT_EQ(small->height, b.out_h) << b.w << "x" << b.h;
        // A level of one value keeps that value when shrunk, so the first pixel tells which level
        // was read: level 3 gives 70 / 255.
        EXPECT_NEAR(small->pixels[0], (10 + 20 * b.level) / 255.f, 1e-6f) << b.w << "x" << b.h;
    }
    Result<Image> big = dds()->decode_scaled(file, 2000, 2000, nullptr, nullptr);
    ASSERT_TRUE(big.ok());
    // A box larger than the picture does not enlarge it.
    EXPECT_EQ(big->width, 1024u);
    // Ten levels declared, only level 0 present.
    std::vector<uint8_t> short_file = dx10_file(61, 64, 64, 64 * 64);
    put32(short_file, 28, 10);
    // A whole decode needs only level 0, so the absent levels do no harm. The 16 x 16 request
    // below wants level 2, which lies past the end of the file, and must fail instead of falling
    // back to level 0.
    EXPECT_TRUE(dds()->decode(short_file).ok());
    EXPECT_EQ(std::string(dds()->decode_scaled(short_file, 16, 16, nullptr, nullptr).error()),
              "dds: mip level data does not fit in the file");
    // Mip counts 0 and 40 read as 1 and 32.
    std::vector<uint8_t> zero = dx10_file(61, 8, 8, 64);
    put32(zero, 28, 0);
    EXPECT_EQ(dds()->decode_scaled(zero, 2, 2, nullptr, nullptr)->width, 2u);
    auto cancel = [](void*) { return true; };
    EXPECT_EQ(std::string(dds()->decode_scaled(zero, 2, 2, cancel, nullptr).error()), "dds: decode_scaled: cancelled");
}

// A level with no smaller one is shrunk a row of blocks (or a band of
// rows) at a time; it must be the full decode shrunk afterwards: block and
// uncompressed formats of uneven sides, signed and sRGB ones, and pillow's
// samples without mip levels.
TEST(Dds, ScaledWithoutMipsMatchesFullThenShrunk) {
    // BC1, BC3, BC7, BC5 signed, BC1 sRGB, RGBA8, R8, RGBA8 signed.
    const uint32_t formats[] = {71, 77, 98, 84, 72, 28, 61, 31};
    for (uint32_t format : formats) {
        std::vector<uint8_t> file = dx10_file(format, 37, 23, 0);
        const size_t header = file.size();
        // One body size serves all the formats: 37 x 23 is 10 x 6 blocks of up to 16 bytes, or 851
        // texels of up to 4 bytes here, and both fit with room to spare.
        file.resize(header + 16 * 10 * 6 * 2 + 37 * 23 * 8, 0);
        for (size_t i = header; i < file.size(); ++i) file[i] = uint8_t(i * 131 + i / 7 * 29);
        tw_test::expect_scaled_matches_full(*dds(), "format " + std::to_string(format), file, {1, 7, 16}, 0.0f);
    }
    TW_NEED_SAMPLES(dir, "pillow");
    size_t checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".dds") continue;
        const std::vector<uint8_t> file = tw_test::read_sample(entry.path());
        // The level count: files with levels take the one nearest the box.
        const uint32_t levels = file.size() < 128 ? 0 : file[28] | file[29] << 8 | file[30] << 16 | uint32_t(file[31]) << 24;
        // Files shorter than 128 bytes got a level count of 0 above so that the header bytes were
        // not read; they are dropped here, as are files with real mip chains and those the decoder
        // refuses.
        if (file.size() < 128 || levels > 1 || !dds()->decode(file).ok()) continue;
        tw_test::expect_scaled_matches_full(*dds(), entry.path().filename().string(), file, {1, 9, 64}, 0.0f);
        ++checked;
    }
    // Without a minimum count the loop could skip every sample and the test would still pass.
    EXPECT_GT(checked, 5u);
}

TEST(Dds, Probe) {
    Result<ImageInfo> bc6 = dds()->probe(dx10_file(95, 8, 4, 32));
    ASSERT_TRUE(bc6.ok());
    EXPECT_EQ(bc6->channels, 4u);
    EXPECT_EQ(bc6->high_precision, 1);
    // This file has no texel bytes, so the probe has to answer from the headers alone.
    EXPECT_EQ(dds()->probe(dx10_file(88, 8, 4, 0))->channels, 3u);
}

// Pillow's DDS samples against its reference PNGs.
TEST(Dds, PillowSamplesMatchReferences) {
    TW_NEED_SAMPLES(dir, "pillow");
    struct Case {
        const char* dds;
        const char* png;
        float tolerance;  // in 8-bit steps after re-encoding
    };
    const Case cases[] = {
        {"dxt1-rgb-4bbp-noalpha_MipMaps-1.dds", "dxt1-rgb-4bbp-noalpha_MipMaps-1.png", 0},
        {"dxt3-argb-8bbp-explicitalpha_MipMaps-1.dds", "dxt3-argb-8bbp-explicitalpha_MipMaps-1.png", 0},
        {"dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.dds", "dxt5-argb-8bbp-interpolatedalpha_MipMaps-1.png", 0},
        {"bc7-argb-8bpp_MipMaps-1.dds", "bc7-argb-8bpp_MipMaps-1.png", 0},
        {"bc5_unorm.dds", "bc5_unorm.png", 0},
        {"bc6h.dds", "bc6h.png", 1},
        {"bc6h_sf.dds", "bc6h_sf.png", 1},
        {"argb-32bpp_MipMaps-1.dds", "argb-32bpp_MipMaps-1.png", 0},
        {"uncompressed_rgb.dds", "uncompressed_rgb.png", 0},
        {"DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.dds", "DXGI_FORMAT_R8G8B8A8_UNORM_SRGB.png", 0},
        {"DXGI_FORMAT_BC7_UNORM_SRGB.dds", "DXGI_FORMAT_BC7_UNORM_SRGB.png", 0},
        // Luminance: a mask of 0xff000000 on a one-byte texel, and grey
        // with alpha (the reference PNGs hold grey as three equal channels).
        {"uncompressed_l.dds", "uncompressed_l.png", 0},
        {"uncompressed_la.dds", "uncompressed_la.png", 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = tw_test::read_sample(dir / c.dds);
        const std::vector<uint8_t> png = tw_test::read_sample(dir / c.png);
        ASSERT_FALSE(file.empty()) << c.dds;
        int w = 0, h = 0, n = 0;
        // Asking for four channels makes stb expand every PNG to RGBA, so index i means the same
        // channel here as in the decoder's pixels.
        stbi_uc* ref = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, 4);
        ASSERT_NE(ref, nullptr) << c.png;
        Result<Image> r = dds()->decode(file);
        ASSERT_TRUE(r.ok()) << c.dds << ": " << r.error();
        // Sizes must agree before the loop, which walks both buffers with one index.
        ASSERT_EQ(int(r->width), w);
        ASSERT_EQ(int(r->height), h);
        const bool bc5 = std::strstr(c.dds, "bc5") != nullptr;
        int worst = 0;
        for (int i = 0; i < w * h * 4; ++i) {
            if (bc5 && i % 4 == 2) continue;  // the reference keeps blue as stored
            float v = r->pixels[size_t(i)];
            // Transfer 2 marks colour that was made linear, so it is encoded to sRGB again before
            // comparing; alpha is left as it is. A value of 0.001 takes the straight part of the
            // curve: 0.01292, or step 3 of 255.
            if (i % 4 != 3 && r->transfer == 2)
                v = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
            // Clamping comes before the conversion because half-float formats such as BC6H can
            // hold values outside 0..1, which an 8-bit PNG cannot.
            const int got = int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            worst = std::max(worst, std::abs(got - int(ref[i])));
        }
        EXPECT_LE(worst, c.tolerance) << c.dds;
        stbi_image_free(ref);
    }
}
