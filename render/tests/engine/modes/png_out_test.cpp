// The helper's RGBA32F dump and its stored-block PNG writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "tarnwick/base/zlib_writer.h"
#include "tarnwick/render/engine/modes/png_out.h"
#include "test_support.h"

namespace tarnwick::render {
namespace {

uint32_t be32_at(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(PngOut, OnePixelFileByteForByte) {
    const uint8_t bgra[4] = {0x10, 0x20, 0x30, 0x40};
    const std::vector<uint8_t> png = png_bgra8_bytes(bgra, 1, 1);
    ASSERT_EQ(png.size(), 73u);
    EXPECT_EQ(be32_at(png, 8), 13u);
    EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 6);
    const size_t idat = 8 + 25;
    EXPECT_EQ(std::memcmp(png.data() + idat + 4, "IDAT", 4), 0);
    const std::vector<uint8_t> filtered = {0x00, 0x30, 0x20, 0x10, 0x40};
    std::vector<uint8_t> stream = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xFF};
    stream.insert(stream.end(), filtered.begin(), filtered.end());
    const uint32_t a = adler32(filtered);
    for (int s = 24; s >= 0; s -= 8) stream.push_back(uint8_t(a >> s));
    ASSERT_EQ(be32_at(png, idat), stream.size());
    EXPECT_EQ(std::vector<uint8_t>(png.begin() + idat + 8, png.begin() + idat + 8 + ptrdiff_t(stream.size())), stream);
    EXPECT_EQ(std::memcmp(png.data() + png.size() - 8, "IEND", 4), 0);
}

TEST(PngOut, StoredBlocksSplitAt65535Bytes) {
    struct Case {
        uint32_t width, height;
        std::vector<std::pair<uint8_t, uint32_t>> blocks;  // header byte, length
    };
    const Case cases[] = {{5461, 3, {{1, 65535}}}, {16384, 1, {{0, 65535}, {1, 2}}}, {4, 4, {{1, 68}}}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> pixels(size_t(c.width) * c.height * 4, 0x7F);
        const std::vector<uint8_t> png = png_bgra8_bytes(pixels, c.width, c.height);
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(be32_at(png, 16), c.width);
        EXPECT_EQ(be32_at(png, 20), c.height);
        size_t at = 8 + 25 + 8 + 2;
        for (const auto& [header, length] : c.blocks) {
            EXPECT_EQ(png[at], header) << c.width;
            const uint32_t n = png[at + 1] | uint32_t(png[at + 2]) << 8;
            const uint32_t inverse = png[at + 3] | uint32_t(png[at + 4]) << 8;
            EXPECT_EQ(n, length) << c.width;
            EXPECT_EQ(inverse, 0xFFFFu ^ length);
            at += 5 + n;
        }
        EXPECT_EQ(at + 4, be32_at(png, 8 + 25) + size_t(8 + 25 + 8)) << "stream ends with the Adler-32";
    }
}

TEST(PngOut, RefusesEmptyOrMismatchedPixels) {
    const std::vector<uint8_t> four(16, 0);
    EXPECT_TRUE(png_bgra8_bytes(four, 0, 4).empty());
    EXPECT_TRUE(png_bgra8_bytes(four, 2, 0).empty());
    EXPECT_TRUE(png_bgra8_bytes(four, 2, 3).empty());
    EXPECT_TRUE(png_bgra8_bytes(four, 1, 3).empty());
    EXPECT_FALSE(png_bgra8_bytes(four, 2, 2).empty());
}

TEST(PngOut, WritesWholeFilesAndLeavesNoTemporary) {
    tw_test::TempDir dir;
    const std::string path = (dir.path() / "out.png").string();
    tw_test::write_all(path, std::vector<uint8_t>(500, 0xEE));
    const uint8_t bgra[4] = {1, 2, 3, 4};
    ASSERT_TRUE(write_png_bgra8(path, bgra, 1, 1));
    EXPECT_EQ(tw_test::read_all(path).size(), 73u);
    EXPECT_FALSE(write_png_bgra8(path, bgra, 2, 1));
    EXPECT_EQ(tw_test::read_all(path).size(), 73u) << "a refused picture leaves the old file";
    EXPECT_FALSE(write_png_bgra8((dir.path() / "no_such" / "out.png").string(), bgra, 1, 1));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
}

TEST(F32Dump, RoundTripAndExactHeader) {
    tw_test::TempDir dir;
    const std::string path = (dir.path() / "d.f32").string();
    const std::vector<float> pixels = {0.5f, -1.0f, 1e30f, 1.0f, 2.0f, 3.0f, 4.0f, 0.0f};
    ASSERT_TRUE(write_f32_dump(path, pixels, 2, 1));
    const std::vector<uint8_t> bytes = tw_test::read_all(path);
    ASSERT_EQ(bytes.size(), 32u + 32u);
    EXPECT_EQ(std::memcmp(bytes.data(), "TWDF\x01\0\0\0\x02\0\0\0\x01\0\0\0\x04\0\0\0", 20), 0);
    const auto dump = read_f32_dump(path);
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump->width, 2u);
    EXPECT_EQ(dump->height, 1u);
    EXPECT_EQ(dump->pixels, pixels);
    EXPECT_FALSE(read_f32_dump((dir.path() / "missing.f32").string()));
}

TEST(F32Dump, ReaderChecks) {
    auto header = [](uint32_t w, uint32_t h, uint32_t version = 1, uint32_t channels = 4) {
        std::vector<uint8_t> b(32, 0);
        std::memcpy(b.data(), "TWDF", 4);
        for (auto [at, v] : {std::pair{4, version}, {8, w}, {12, h}, {16, channels}})
            for (int i = 0; i < 4; ++i) b[size_t(at + i)] = uint8_t(v >> (8 * i));
        return b;
    };
    auto with_pixels = [](std::vector<uint8_t> b, size_t n) {
        b.resize(b.size() + n, 0);
        return b;
    };
    std::vector<uint8_t> reserved = with_pixels(header(1, 1), 16);
    for (size_t i = 20; i < 32; ++i) reserved[i] = 0xAB;
    std::vector<uint8_t> short_file = header(1, 1);
    short_file.resize(31);
    std::vector<uint8_t> bad_magic = with_pixels(header(1, 1), 16);
    bad_magic[0] = 'X';
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool valid;
    };
    const Case cases[] = {
        {"31 bytes", short_file, false},
        {"three channels", with_pixels(header(1, 1, 1, 3), 16), false},
        {"version 2", with_pixels(header(1, 1, 2), 16), false},
        {"magic", bad_magic, false},
        {"one byte too long", with_pixels(header(1, 1), 17), false},
        {"one byte short", with_pixels(header(1, 1), 15), false},
        {"width 0", header(0, 5), false},
        {"size overflowing 64 bits", header(0xFFFFFFFF, 0xFFFFFFFF), false},
        {"reserved bytes set", reserved, true},
        {"2 x 3", with_pixels(header(2, 3), 96), true},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_f32_dump(c.bytes).has_value(), c.valid) << c.what;
}

}  // namespace
}  // namespace tarnwick::render
