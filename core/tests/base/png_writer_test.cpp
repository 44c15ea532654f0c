/*
 * Checks the PNG encoder against two independent readers: zlib for checksums and compressed data,
 * stb_image for whole pictures. The helpers take a file apart into chunks, inflate its pixel rows,
 * or work out the pixels it should hold; the tests compare these with the encoder's output. Others
 * call the building blocks directly, such as row filtering, chunk writing and nearest resizing,
 * and check which sizes are refused. Input pixels are B,G,R,A except for the packed-channel and
 * resize functions, whose bytes keep their order.
 */
#include <gtest/gtest.h>
#include <stb_image.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tarnwick/base/png_writer.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// PNG stores its numbers with the highest byte first. Each byte is widened before the shift so
// that the top one cannot run into a sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Chunk {
    std::string type;
    Bytes data;
};

// Splits a PNG into its chunks, checking every CRC with zlib's.
std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    // Starts after the 8 signature bytes. The 12 in the loop is the size of an empty chunk:
    // length, type and CRC, 4 bytes each.
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t length = be32(&png[pos]);
        Chunk c{std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8),
                Bytes(png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + length)};
        // The CRC covers type and data but not the length field, hence the start at pos + 4 and
        // the 4 + length bytes.
        uint32_t crc = uint32_t(crc32(0, &png[pos + 4], 4 + length));
        EXPECT_EQ(be32(&png[pos + 8 + length]), crc) << c.type;
        chunks.push_back(std::move(c));
        pos += 12 + length;
    }
    // The chunks must end exactly at the file's end; stray bytes or a chunk cut short would leave
    // pos elsewhere.
    EXPECT_EQ(pos, png.size());
    return chunks;
}

// All IDAT chunks together carry one zlib stream that may be split at any byte, so they are joined
// in file order before inflating.
Bytes idat_content(const Bytes& png, size_t expected) {
    Bytes stream;
    for (const Chunk& c : chunks_of(png))
        if (c.type == "IDAT") stream.insert(stream.end(), c.data.begin(), c.data.end());
    // The spare byte lets a stream that is one byte too long inflate and show its true length; a
    // longer one makes uncompress fail.
    Bytes out(expected + 1);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(length);
    return out;
}

// The picture as stb_image decodes it, with the channel count asked for.
Bytes decode(const Bytes& png, int channels, int& w, int& h) {
    int n = 0;
    uint8_t* p = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &n, channels);
    EXPECT_TRUE(p) << stbi_failure_reason();
    if (!p) return {};
    // Copied out because the buffer belongs to stb_image and is freed on the next line.
    Bytes out(p, p + size_t(w) * size_t(h) * size_t(channels));
    stbi_image_free(p);
    return out;
}

Bytes random_bgra(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(size_t(w) * h * 4);
    // Every fourth byte is alpha, one of 0, 85, 170 or 255, so clear and opaque pixels both turn
    // up. Colours mix noise with a slow ramp and may exceed their alpha, which exercises the clamp
    // in mode 2. The fixed seed repeats the same picture on every run.
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i % 4 == 3 ? rng() % 4 * 85 : (rng() % 2 ? rng() : i / 7));
    return b;
}

// The R,G,B,A bytes the encoder should store for a B,G,R,A pixel.
void expected_rgba(const uint8_t* s, int mode, uint8_t* d) {
    uint8_t a = mode == 0 ? 255 : s[3];
    for (int c = 0; c < 3; ++c) {
        // Index 2 - c swaps red and blue: c = 0 reads byte 2, which is R in B,G,R,A order.
        unsigned v = s[2 - c];
        // Mode 2 undoes premultiplication, with a / 2 added for rounding: colour 64 at alpha 128
        // gives (16320 + 64) / 128 = 128. Colour 200 at alpha 85 gives 600 and is held to 255.
        // Alpha 0 gives 0, which also avoids dividing by zero.
        if (mode == 2) v = a == 0 ? 0 : a == 255 ? v : std::min(255u, (v * 255 + a / 2) / a);
        d[c] = uint8_t(v);
    }
    d[3] = a;
}

}  // namespace

TEST(PngWriter, OnePixel) {
    Bytes png = encode_png(Bytes{10, 20, 30, 99}, 1, 1, png_alpha_opaque);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}));
    auto chunks = chunks_of(png);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width and height take 4 bytes each, then come bit depth 8, colour type 6 (RGBA), and zeros
    // for compression, filter method and interlace.
    EXPECT_EQ(chunks[0].data, (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0}));
    EXPECT_EQ(chunks[1].type, "IDAT");
    // One filter byte, then R,G,B,A; the input alpha 99 has become 255. A lone pixel has no
    // neighbours, so every filter leaves the same bytes, and the tie goes to filter 0.
    EXPECT_EQ(idat_content(png, 5), (Bytes{0, 30, 20, 10, 255}));
    EXPECT_EQ(Bytes(png.end() - 12, png.end()),
              (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngWriter, StbDecodesWhatWasWritten) {
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {3, 2}, {17, 9}, {64, 33}, {200, 3}};
    for (auto [w, h] : sizes) {
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " mode " + std::to_string(mode));
            // The seed comes from the size, so each size has its own picture and all three modes
            // see the same one.
            Bytes bgra = random_bgra(w, h, w * 31 + h);
            Bytes png = encode_png(bgra, int32_t(w), int32_t(h), mode);
            int dw, dh;
            Bytes rgba = decode(png, 4, dw, dh);
            ASSERT_EQ(dw, int(w));
            ASSERT_EQ(dh, int(h));
            Bytes expected(rgba.size());
            for (size_t i = 0; i < size_t(w) * h; ++i) expected_rgba(&bgra[i * 4], mode, &expected[i * 4]);
            ASSERT_EQ(rgba, expected);
        }
    }
    // Premultiplied alpha 128 over colour 64 comes back as 128.
    int dw, dh;
    EXPECT_EQ(decode(encode_png(Bytes{64, 64, 64, 128}, 1, 1, 2), 4, dw, dh), (Bytes{128, 128, 128, 128}));
}

TEST(PngWriter, PackedChannels) {
    for (uint8_t channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(int(channels));
        const uint32_t w = 13, h = 7;
        Bytes packed(w * h * channels);
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = uint8_t(i * 37 + i / 13);
        Bytes png = encode_png_channels(packed, w, h, channels);
        auto chunks = chunks_of(png);
        ASSERT_FALSE(chunks.empty());
        // Byte 9 of IHDR is the colour type, after 8 bytes of size and 1 of bit depth.
        EXPECT_EQ(chunks[0].data[9], png_colour_type(channels));
        int dw, dh;
        EXPECT_EQ(decode(png, channels, dw, dh), packed);
    }
    // The types do not rise with the channel count: grey is 0, RGB 2, grey with alpha 4 and RGBA
    // 6.
    EXPECT_EQ(png_colour_type(2), 4);
    EXPECT_EQ(png_colour_type(3), 2);
    EXPECT_EQ(png_colour_type(1), 0);
    EXPECT_EQ(png_colour_type(4), 6);
}

TEST(PngWriter, FilterChoice) {
    // A horizontal ramp favours Sub, a vertical one Up, a flat picture None.
    const uint32_t w = 32, h = 4;
    Bytes across(w * h * 4), down(w * h * 4), flat(w * h * 4, 200);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                // Neighbours in a row differ by 7, also where the byte wraps, while rows differ by
                // 97, so Sub leaves the smaller values.
                across[(y * w + x) * 4 + uint32_t(c)] = uint8_t(x * 7 + uint32_t(c) * 50 + y * 97);
                // Each row is the one above plus 9, while neighbours in a row are 131 apart, so Up
                // wins wherever a row above exists.
                down[(y * w + x) * 4 + uint32_t(c)] = uint8_t(y * 9 + (x * 131) % 256);
            }
    Bytes rows = filter_png_rows(across, w, h, 0, 0, w, h, png_alpha_straight);
    ASSERT_EQ(rows.size(), size_t(h) * (w * 4 + 1));
    // A row is 1 filter byte and 32 * 4 = 128 pixel bytes, so the filter bytes lie 129 apart.
    for (uint32_t y = 0; y < h; ++y) EXPECT_EQ(rows[y * (w * 4 + 1)], 1) << y;
    rows = filter_png_rows(down, w, h, 0, 0, w, h, png_alpha_straight);
    // Row 0 is left out because it has no row above for Up to use.
    for (uint32_t y = 1; y < h; ++y) EXPECT_EQ(rows[y * (w * 4 + 1)], 2) << y;
    rows = filter_png_rows(flat, w, h, 0, 0, w, h, png_alpha_straight);
    EXPECT_EQ(rows[0], 1);  // Sub leaves zeros after the first pixel
    // Below the first row Up leaves only zeros, the first pixel included, which Sub cannot do.
    for (uint32_t y = 1; y < h; ++y) EXPECT_EQ(rows[y * (w * 4 + 1)], 2) << y;
}

TEST(PngWriter, RectangleOfAPicture) {
    const uint32_t w = 9, h = 6;
    Bytes bgra = random_bgra(w, h, 4);
    Bytes rows = filter_png_rows(bgra, w, h, 2, 1, 5, 4, png_alpha_straight);
    ASSERT_EQ(rows.size(), 4u * (5 * 4 + 1));
    // Rebuild a PNG of the rectangle and compare with the source pixels.
    Bytes png(8);
    const uint8_t sig[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::copy(sig, sig + 8, png.begin());
    // The header takes the rectangle's size, 5 by 4, not that of the 9 by 6 picture, because the
    // rows hold only the rectangle.
    append_png_chunk(png, "IHDR", png_ihdr(5, 4));
    append_png_idat(png, zlib_compress(rows), 7);  // many small IDAT chunks
    append_png_chunk(png, "IEND", {});
    size_t idats = 0;
    for (const Chunk& c : chunks_of(png)) idats += c.type == "IDAT";
    EXPECT_GT(idats, 3u);
    int dw, dh;
    Bytes rgba = decode(png, 4, dw, dh);
    ASSERT_EQ(dw, 5);
    ASSERT_EQ(dh, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 5; ++x) {
            uint8_t e[4];
            // Adds the rectangle's origin (2, 1) back: its pixel (0, 0) is source pixel 1 * 9 + 2
            // = 11, at byte 44.
            expected_rgba(&bgra[((y + 1) * w + x + 2) * 4], 1, e);
            ASSERT_EQ(0, std::memcmp(e, &rgba[(y * 5 + x) * 4], 4)) << x << "," << y;
        }
}

TEST(PngWriter, RefusesBadSizes) {
    Bytes px(4 * 4 * 4, 1);
    EXPECT_TRUE(encode_png(Bytes(px.begin(), px.end() - 1), 4, 4, 0).empty());
    EXPECT_FALSE(encode_png(px, 4, 4, 0).empty());
    EXPECT_TRUE(encode_png(px, 0, 4, 0).empty());
    // Two negative sides multiply to a plausible 16 pixels, which px does hold, so the sign has to
    // be checked on each side.
    EXPECT_TRUE(encode_png(px, -4, -4, 0).empty());
    EXPECT_TRUE(encode_png(px, 4, -1, 0).empty());
    EXPECT_TRUE(encode_png(px, INT32_MAX, INT32_MAX, 0).empty());
    EXPECT_TRUE(filter_png_rows(px, 4, 4, 1, 0, 4, 1, 0).empty());
    EXPECT_TRUE(filter_png_rows(px, 4, 4, 0, 4, 1, 1, 0).empty());
    // In 32 bits UINT32_MAX + 2 wraps to 1 and would seem to lie inside the width of 4.
    EXPECT_TRUE(filter_png_rows(px, 4, 4, UINT32_MAX, 0, 2, 1, 0).empty());
    EXPECT_TRUE(filter_png_rows(px, 4, 4, 0, 0, 0, 1, 0).empty());
    EXPECT_TRUE(filter_png_rows(px, UINT32_MAX, UINT32_MAX, 0, 0, 1, 1, 0).empty());
    // The last pixel is still inside, as 3 + 1 equals the width and the height.
    EXPECT_FALSE(filter_png_rows(px, 4, 4, 3, 3, 1, 1, 0).empty());
    EXPECT_TRUE(encode_png_channels(px, 0x80000000u, 1, 1).empty());
    EXPECT_TRUE(encode_png_channels(px, UINT32_MAX, UINT32_MAX, 4).empty());
    // Two by two pixels of 2 channels need 8 bytes: 7 are refused, and 8 are accepted below.
    EXPECT_TRUE(encode_png_channels(Bytes(7), 2, 2, 2).empty());
    EXPECT_FALSE(encode_png_channels(Bytes(8), 2, 2, 2).empty());
}

TEST(PngWriter, ChunkPieces) {
    Bytes out;
    EXPECT_TRUE(append_png_chunk(out, "IEND", {}));
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
    out.clear();
    append_be32(out, 0x01020304);
    EXPECT_EQ(out, (Bytes{1, 2, 3, 4}));
    Bytes data = {1, 2, 3, 4, 5, 250};
    // crc32_update works on the raw running value, so the caller starts it with all ones and
    // inverts the result; zlib's crc32 does both itself.
    EXPECT_EQ(~crc32_update(data, 0xFFFFFFFF), uint32_t(crc32(0, data.data(), uInt(data.size()))));
    EXPECT_EQ(png_ihdr(0x01020304, 5), (Bytes{1, 2, 3, 4, 0, 0, 0, 5, 8, 6, 0, 0, 0}));
}

TEST(PngWriter, NearestResize) {
    Bytes src = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4};
    // Target pixel x shows source pixel x * 4 / 2, here 0 and 2, so the values are 1 and 3 with no
    // blending.
    EXPECT_EQ(resize_nearest_rgba8(src, 4, 1, 2, 1), (Bytes{1, 1, 1, 1, 3, 3, 3, 3}));
    EXPECT_EQ(resize_nearest_rgba8(src, 4, 1, 1, 2), (Bytes{1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(resize_nearest_rgba8(src, 2, 1, 4, 1), (Bytes{1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}));
    // Five pixels need 20 bytes and src has 16. The result still has the requested size, 2 * 1 * 4
    // = 8 bytes, filled with zeros.
    EXPECT_EQ(resize_nearest_rgba8(src, 5, 1, 2, 1), Bytes(8, 0));  // view too short
    EXPECT_EQ(resize_nearest_rgba8(src, 0, 1, 2, 1), Bytes(8, 0));
    EXPECT_TRUE(resize_nearest_rgba8(src, 4, 1, 0, 7).empty());
    // A target too large to hold gives an empty result, unlike a bad source, which gives zeros.
    EXPECT_TRUE(resize_nearest_rgba8(src, 4, 1, UINT32_MAX, UINT32_MAX).empty());
}
