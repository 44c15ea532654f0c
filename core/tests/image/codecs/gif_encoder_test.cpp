/*
 * Checks the GIF encoder by reading its output back: a small block walker looks at the raw fields,
 * stb_image composes the frames as an independent decoder, and the project's own frame decoder
 * confirms a count. Frames go in as B, G, R, A bytes and come back from stb_image as R, G, B, A,
 * so comparisons swap red and blue. Encoding takes two passes, since every frame is sampled and
 * the palette fitted before the first frame is added. The last test feeds the LZW coder directly,
 * inside a GIF container built by hand.
 */
#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "tarnwick/image/codecs/gif_encoder.h"
#include "tarnwick/image/codecs/gif_frames.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// Colours are passed as r, g, b but stored blue first, the order the encoder reads.
Bytes solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    Bytes f(size_t(w) * h * 4);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = b;
        f[i + 1] = g;
        f[i + 2] = r;
        f[i + 3] = a;
    }
    return f;
}

// The same byte order as solid; the caller keeps x and y inside the picture.
void put(Bytes& f, uint32_t w, uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    uint8_t* p = &f[(size_t(y) * w + x) * 4];
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

// The encoder belongs to the caller, so its palette, spacing and dither choice can still be
// inspected after finish.
Bytes encode(GifEncoder& encoder, const std::vector<Bytes>& frames) {
    for (const Bytes& f : frames) encoder.sample(f);
    encoder.fit_palette();
    for (const Bytes& f : frames) EXPECT_TRUE(encoder.add_frame(f));
    return encoder.finish();
}

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The blocks after the global colour table and the application extension.
struct GifImage {
    // Bit 0 says a transparent index is in use; the bits from 2 up hold the disposal method.
    uint8_t packed;
    uint32_t delay, left, top, width, height;
    Bytes lzw;  // the sub-blocks' bytes joined
};
std::vector<GifImage> images_of(const Bytes& gif) {
    std::vector<GifImage> out;
    // 6 signature bytes and a 7-byte screen descriptor, 256 colours of 3 bytes, then the 19-byte
    // looping extension: the first control block is at byte 800.
    size_t pos = 13 + 768 + 19;
    while (pos < gif.size() && gif[pos] == 0x21 && gif[pos + 1] == 0xF9) {
        GifImage image{};
        image.packed = gif[pos + 3];
        image.delay = le16(&gif[pos + 4]);
        // A graphic control extension is 8 bytes with its terminator, and an image descriptor must
        // follow at once.
        pos += 8;
        EXPECT_EQ(gif[pos], 0x2C);
        image.left = le16(&gif[pos + 1]);
        image.top = le16(&gif[pos + 3]);
        image.width = le16(&gif[pos + 5]);
        image.height = le16(&gif[pos + 7]);
        // The descriptor's 10 bytes lead straight to the LZW root size, which holds only while
        // images carry no colour table of their own.
        pos += 10;
        EXPECT_EQ(gif[pos], 8);
        ++pos;
        // Each sub-block is a length byte and that many data bytes; a zero length ends the list.
        while (gif[pos] != 0) {
            image.lzw.insert(image.lzw.end(), gif.begin() + long(pos) + 1, gif.begin() + long(pos) + 1 + gif[pos]);
            pos += 1 + gif[pos];
        }
        ++pos;
        out.push_back(std::move(image));
    }
    // The walk has to stop exactly on the trailer, so stray bytes or an unexpected block show up
    // here.
    EXPECT_EQ(pos + 1, gif.size());
    EXPECT_EQ(gif.back(), 0x3B);
    return out;
}

// The frames as stb_image composes them: R, G, B, A per pixel.
std::vector<Bytes> stb_frames(const Bytes& gif, int& w, int& h) {
    int* delays = nullptr;
    int frames = 0, comp = 0;
    stbi_uc* pixels = stbi_load_gif_from_memory(gif.data(), int(gif.size()), &delays, &w, &h, &frames, &comp, 4);
    std::vector<Bytes> out;
    // A failed decode gives no frames, which the callers' size checks then report.
    if (!pixels) return out;
    // All frames lie in one allocation, back to back, w * h * 4 bytes each.
    for (int i = 0; i < frames; ++i)
        out.emplace_back(pixels + size_t(i) * w * h * 4, pixels + size_t(i + 1) * w * h * 4);
    stbi_image_free(pixels);
    stbi_image_free(delays);
    return out;
}

}  // namespace

// The delay is 100 / fps rounded to nearest, so 15 fps (6.67) gives 7, but at least 2: 120 fps
// would round to 1. A rate of 0 gives the largest value the 16-bit field holds. Playback speed
// follows the rounded delay, so 24 fps becomes 4 hundredths, or 25 fps.
TEST(GifEncoder, DelaysInHundredths) {
    const std::pair<uint32_t, uint16_t> cases[] = {{0, 65535}, {1, 100}, {3, 33}, {12, 8}, {15, 7}, {24, 4},
                                                   {25, 4},    {30, 3},  {50, 2}, {60, 2}, {120, 2}};
    for (const auto& [fps, cs] : cases) EXPECT_EQ(gif_delay_centiseconds(fps), cs) << fps;
    EXPECT_FLOAT_EQ(gif_playback_fps(24), 25.0f);
}

// The palette reports one colour, yet all 256 table entries must hold it.
TEST(GifEncoder, OneColourMovieFillsTheTable) {
    GifEncoder encoder(8, 8, 10, 0);
    const Bytes gif = encode(encoder, {solid(8, 8, 200, 100, 50), solid(8, 8, 200, 100, 50)});
    ASSERT_EQ(encoder.palette().size(), 1u);
    EXPECT_EQ(encoder.palette()[0], (GifColour{200, 100, 50}));
    EXPECT_EQ(encoder.codes_apart(), 0.0f);
    EXPECT_FALSE(encoder.dither());
    ASSERT_GT(gif.size(), 13u + 768);
    EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
    // 0xF7 is a global table (0x80), full colour resolution (0x70) and size code 7, meaning 2^(7 +
    // 1) = 256 entries.
    EXPECT_EQ(gif[10], 0xF7);
    EXPECT_EQ(gif[11], 255);
    for (size_t i = 0; i < 256; ++i) {
        EXPECT_EQ(gif[13 + i * 3], 200) << i;
        EXPECT_EQ(gif[13 + i * 3 + 1], 100) << i;
        EXPECT_EQ(gif[13 + i * 3 + 2], 50) << i;
    }
    // The 3 bytes skipped are the extension's introducer, label and length; the 11-character name
    // follows.
    EXPECT_EQ(std::string(gif.begin() + 13 + 768 + 3, gif.begin() + 13 + 768 + 14), "NETSCAPE2.0");
}

// Fewer distinct bins than colours: one palette colour per bin, exact. Close
// colours need no dither, so the file decodes to the very pixels given;
// colours far apart switch the dither on.
TEST(GifEncoder, FewColoursGetOneEntryEach) {
    const uint32_t w = 16, h = 9;
    using Colours = std::vector<std::array<uint8_t, 3>>;
    const Colours close = {{100, 100, 100}, {108, 100, 100}, {100, 108, 100},
                           {100, 100, 108}, {108, 108, 100}, {100, 108, 108}};
    const Colours far = {{0, 0, 0}, {248, 0, 0}, {0, 248, 0}, {0, 0, 248}, {128, 64, 32}, {255, 255, 255}};
    for (const Colours* colours : {&close, &far}) {
        std::vector<Bytes> frames;
        for (int i = 0; i < 4; ++i) {
            Bytes f(size_t(w) * h * 4);
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    // Stripes three pixels wide that move one colour on with each row and frame: x
                    // = 4, y = 2 in frame 1 gives (1 + 2 + 1) % 6 = 4. With 16 columns, x / 3
                    // reaches 5, so each row holds all six colours.
                    const auto& c = (*colours)[(x / 3 + y + uint32_t(i)) % 6];
                    put(f, w, x, y, c[0], c[1], c[2]);
                }
            frames.push_back(f);
        }
        GifEncoder encoder(w, h, 24, 0);
        const Bytes gif = encode(encoder, frames);
        // Compared as sets because the palette's order does not matter; the size check below then
        // rules out duplicates.
        std::set<std::array<uint8_t, 3>> wanted(colours->begin(), colours->end()), got;
        for (const GifColour& c : encoder.palette()) got.insert({c.r, c.g, c.b});
        EXPECT_EQ(got, wanted);
        EXPECT_EQ(encoder.palette().size(), 6u);
        EXPECT_EQ(encoder.dither(), colours == &far);
        int dw = 0, dh = 0;
        const auto decoded = stb_frames(gif, dw, dh);
        ASSERT_EQ(decoded.size(), frames.size());
        EXPECT_EQ(dw, int(w));
        uint32_t sw = 0, sh = 0;
        EXPECT_EQ(decode_gif_frames(gif, sw, sh).size(), frames.size());
        // Dithering mixes palette colours, so the far set cannot be compared pixel by pixel.
        if (colours == &far) continue;
        for (size_t i = 0; i < frames.size(); ++i)
            for (size_t p = 0; p < size_t(w) * h; ++p) {
                ASSERT_EQ(decoded[i][p * 4], frames[i][p * 4 + 2]) << i << " " << p;
                ASSERT_EQ(decoded[i][p * 4 + 1], frames[i][p * 4 + 1]) << i << " " << p;
                ASSERT_EQ(decoded[i][p * 4 + 2], frames[i][p * 4]) << i << " " << p;
                ASSERT_EQ(decoded[i][p * 4 + 3], 255);
            }
    }
}

// Without alpha, a later frame stores only the box around its changes. The two altered pixels, (3,
// 2) and (7, 4), give left 3, top 2, width 7 - 3 + 1 = 5 and height 4 - 2 + 1 = 3.
TEST(GifEncoder, ChangeRectanglesAndControlBlocks) {
    const uint32_t w = 10, h = 6;
    const Bytes a = solid(w, h, 10, 20, 30);
    Bytes b = a;
    put(b, w, 3, 2, 250, 0, 0);
    put(b, w, 7, 4, 0, 250, 0);
    GifEncoder encoder(w, h, 30, 0);
    const auto images = images_of(encode(encoder, {a, b, b}));
    ASSERT_EQ(images.size(), 3u);
    // 0x04 is disposal 1, leave the picture in place, without transparency; 0x05 adds the
    // transparent flag.
    EXPECT_EQ(images[0].packed, 0x04);
    EXPECT_EQ(images[1].packed, 0x05);
    EXPECT_EQ(images[0].delay, 3u);
    EXPECT_EQ(images[0].width, w);
    EXPECT_EQ(images[1].left, 3u);
    EXPECT_EQ(images[1].top, 2u);
    EXPECT_EQ(images[1].width, 5u);
    EXPECT_EQ(images[1].height, 3u);
    // An unchanged frame: 1 x 1 at (0, 0), its pixel the transparent index.
    EXPECT_EQ(images[2].left, 0u);
    EXPECT_EQ(images[2].width, 1u);
    EXPECT_EQ(images[2].height, 1u);
    int dw = 0, dh = 0;
    // A new encoder is needed because the first has already finished its file.
    const auto decoded = stb_frames(encode(*std::make_unique<GifEncoder>(w, h, 30, 0), {a, b, b}), dw, dh);
    ASSERT_EQ(decoded.size(), 3u);
    EXPECT_EQ(decoded[2], decoded[1]);
    EXPECT_EQ(decoded[1][(2 * w + 3) * 4], 250);

    // With alpha, each frame is stored whole and 0x09 means disposal 2, clear to background, plus
    // the transparent flag. A frame drawn over the last one could not turn an opaque pixel
    // transparent again.
    GifEncoder with_alpha(w, h, 30, 1);
    const auto alpha_images = images_of(encode(with_alpha, {a, b}));
    ASSERT_EQ(alpha_images.size(), 2u);
    for (const auto& image : alpha_images) {
        EXPECT_EQ(image.packed, 0x09);
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
    }
}

// The two alphas sit on either side of the threshold: 127 must vanish and 128 must come out fully
// opaque, in both alpha modes.
TEST(GifEncoder, AlphaBelowHalfIsTransparent) {
    for (int mode : {1, 2}) {
        Bytes f = solid(2, 1, 0, 0, 0, 0);
        put(f, 2, 0, 0, 90, 90, 90, 127);
        put(f, 2, 1, 0, 100, 100, 100, 128);
        GifEncoder encoder(2, 1, 10, mode);
        int w = 0, h = 0;
        const auto decoded = stb_frames(encode(encoder, {f}), w, h);
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0][3], 0) << mode;
        EXPECT_EQ(decoded[0][7], 255) << mode;
        // Premultiplied colour is divided back: 100 at alpha 128 is 199.
        EXPECT_EQ(decoded[0][4], mode == 2 ? 199 : 100) << mode;
    }
}

// A refused frame spoils the whole encoder: fitting the palette afterwards does not revive it, and
// finish returns no bytes.
TEST(GifEncoder, RefusalsGiveNoFile) {
    const Bytes f = solid(4, 4, 1, 2, 3);
    {
        GifEncoder encoder(4, 4, 10, 0);
        encoder.sample(f);
        EXPECT_FALSE(encoder.add_frame(f));  // before the palette
        encoder.fit_palette();
        EXPECT_FALSE(encoder.add_frame(f));  // failed for good
        EXPECT_TRUE(encoder.finish().empty());
    }
    {
        GifEncoder encoder(4, 4, 10, 0);
        encoder.fit_palette();
        // One byte short of the 64 that a 4 x 4 frame takes.
        EXPECT_FALSE(encoder.add_frame(std::span<const uint8_t>(f.data(), f.size() - 1)));
        EXPECT_TRUE(encoder.finish().empty());
    }
    // Empty sides are refused, and so is 70000, which does not fit GIF's 16-bit width.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 4}, {4, 0}, {70000, 1}}) {
        GifEncoder encoder(w, h, 10, 0);
        encoder.fit_palette();
        EXPECT_FALSE(encoder.add_frame(f));
        EXPECT_TRUE(encoder.finish().empty());
    }
    {
        GifEncoder encoder(4, 4, 10, 0);
        encoder.fit_palette();
        EXPECT_TRUE(encoder.finish().empty());  // no frame
    }
}

// Noise with many colours: the palette is full, spread out enough for the
// dither, and the LZW stream (which passes code 4095 many times over)
// decodes with another decoder to the indices' colours.
TEST(GifEncoder, ManyColoursFillThePaletteAndTheCodeTable) {
    // A fixed seed with the generator's raw output gives the same noise on each run and standard
    // library.
    std::mt19937 random(5);
    const uint32_t w = 200, h = 150;
    Bytes f(size_t(w) * h * 4);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = uint8_t(random());
        f[i + 1] = uint8_t(random());
        f[i + 2] = uint8_t(random());
        f[i + 3] = 255;
    }
    GifEncoder encoder(w, h, 10, 0);
    const Bytes gif = encode(encoder, {f});
    // 255 colours rather than 256, which leaves one index free for transparency.
    EXPECT_EQ(encoder.palette().size(), 255u);
    EXPECT_GT(encoder.codes_apart(), 12.0f);
    EXPECT_TRUE(encoder.dither());
    const auto images = images_of(gif);
    ASSERT_EQ(images.size(), 1u);
    // The first code, 9 bits, is the clear code.
    EXPECT_EQ(le16(images[0].lzw.data()) & 0x1FF, 256u);
    int dw = 0, dh = 0;
    const auto decoded = stb_frames(gif, dw, dh);
    ASSERT_EQ(decoded.size(), 1u);
    // Packed as 0xRRGGBB so that a decoded pixel can be looked up in one step.
    std::set<uint32_t> table;
    for (size_t i = 0; i < 255; ++i)
        table.insert(uint32_t(encoder.palette()[i].r) << 16 | uint32_t(encoder.palette()[i].g) << 8 |
                     encoder.palette()[i].b);
    size_t near = 0;
    for (size_t p = 0; p < size_t(w) * h; ++p) {
        const uint8_t* d = &decoded[0][p * 4];
        ASSERT_TRUE(table.count(uint32_t(d[0]) << 16 | uint32_t(d[1]) << 8 | d[2])) << p;
        const int dr = int(d[0]) - f[p * 4 + 2], dg = int(d[1]) - f[p * 4 + 1], db = int(d[2]) - f[p * 4];
        // Near means a squared distance below 19,200, as if each channel were off by less than 80.
        // The margin allows for 255 colours and dithering, while more than 27,000 of the 30,000
        // pixels must still meet it, which a stream out of step would hardly do.
        near += dr * dr + dg * dg + db * db < 80 * 80 * 3;
    }
    EXPECT_GT(near, size_t(w) * h * 9 / 10);
}

// Runs of one index grow the codes through every width to 12 bits; the
// stream must stay in step with a decoder across each clear.
TEST(GifEncoder, LzwStaysInStepAcrossCodeWidths) {
    for (uint32_t length : {1u, 2u, 255u, 256u, 600u, 5000u, 70000u}) {
        std::mt19937 random(length);
        Bytes indices(length);
        // A pattern of period 5, disturbed at every seventh place by a random 0, 1 or 2, so
        // strings repeat enough to grow without the data being uniform.
        for (size_t i = 0; i < length; ++i) indices[i] = uint8_t(i % 7 == 0 ? random() % 3 : i % 5);
        // As one 1-row image with a grey palette, decoded by stb_image.
        Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
        const uint32_t w = std::min<uint32_t>(length, 1000), h = (length + w - 1) / w;
        // Only lengths that fill whole rows can be compared: 5000 makes 1000 x 5, while 1500 would
        // need two rows of 1000 and be skipped.
        if (uint64_t(w) * h != length) continue;
        gif.insert(gif.end(), {uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0xF7, 0, 0});
        // Entry i is the grey (i, i, i), so the one-channel decode below returns the indices
        // themselves.
        for (int i = 0; i < 256; ++i) gif.insert(gif.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
        gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 8});
        gif_lzw_encode(indices, gif);
        // The coder appends its data sub-blocks only; the zero-length block that ends them and the
        // trailer are added here.
        gif.insert(gif.end(), {0x00, 0x3B});
        int dw = 0, dh = 0, comp = 0;
        stbi_uc* pixels = stbi_load_from_memory(gif.data(), int(gif.size()), &dw, &dh, &comp, 1);
        ASSERT_NE(pixels, nullptr) << length;
        EXPECT_EQ(std::memcmp(pixels, indices.data(), length), 0) << length;
        stbi_image_free(pixels);
    }
}
