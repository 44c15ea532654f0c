/*
 * Checks the APNG encoder by taking its output apart again. The encode helper feeds BGRA frames to
 * an encoder and returns the finished file, chunks_of splits that file into chunks, and
 * controls_of picks out the fcTL fields that give each frame's rectangle and delay. Other tests
 * compare the change rectangle with known edits, decode whole files back to pixels, and drive the
 * encoder into refusals, after which finish has to return no bytes. The last two cover the thread
 * and byte limits and the task pool.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tarnwick/image/codecs/apng_encoder.h"
#include "tarnwick/image/codecs/apng_frames.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {

// PNG integers are big-endian. Each byte is widened before its shift, so a top byte of 0x80 or
// more does not overflow a signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

struct Chunk {
    std::string type;
    Bytes data;
};

// The chunks of a PNG, each CRC checked with zlib's.
std::vector<Chunk> chunks_of(const Bytes& png) {
    std::vector<Chunk> chunks;
    EXPECT_GE(png.size(), 8u);
    // Steps over the eight-byte signature, whose content is not compared.
    size_t pos = 8;
    // Length, type and CRC take 12 bytes around the data, so an empty IEND is exactly 12 bytes
    // long.
    while (pos + 12 <= png.size()) {
        const uint32_t length = be32(&png[pos]);
        // A length reaching past the end leaves pos short of the file size, which the check after
        // the loop then reports, as it does stray bytes after the last chunk.
        if (pos + 12 + length > png.size()) break;
        chunks.push_back({std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8),
                          Bytes(png.begin() + long(pos) + 8, png.begin() + long(pos) + 8 + length)});
        // The CRC covers the type and the data but not the length field, hence the start at pos +
        // 4 and the 4 + length bytes.
        EXPECT_EQ(be32(&png[pos + 8 + length]), uint32_t(crc32(0, &png[pos + 4], 4 + length))) << chunks.back().type;
        pos += 12 + length;
    }
    EXPECT_EQ(pos, png.size());
    return chunks;
}

// The leading 24 bytes of an fcTL chunk, in file order. The dispose and blend bytes that follow
// them are not read.
struct FrameControl {
    uint32_t sequence, width, height, x, y, delay_num, delay_den;
};
// Reads 24 bytes without looking at the size, so the chunk passed must be an fcTL.
FrameControl frame_control(const Chunk& c) {
    const uint8_t* p = c.data.data();
    return {be32(p), be32(p + 4), be32(p + 8), be32(p + 12), be32(p + 16), be16(p + 20), be16(p + 22)};
}

// Pixels are in BGRA order, and so are the arguments: solid(5, 3, 10, 20, 30, 255) has blue 10 and
// red 30.
Bytes solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    Bytes f(size_t(w) * h * 4);
    for (size_t i = 0; i < f.size(); i += 4) {
        f[i] = b;
        f[i + 1] = g;
        f[i + 2] = r;
        f[i + 3] = a;
    }
    return f;
}

Bytes encode(uint32_t w, uint32_t h, int32_t alpha, uint32_t fps, const std::vector<Bytes>& frames) {
    ApngEncoder encoder(w, h, alpha, fps, 2);
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions need a function that
    // returns void.
    for (const Bytes& f : frames) EXPECT_TRUE(encoder.add_frame(f));
    return encoder.finish();
}

std::vector<FrameControl> controls_of(const std::vector<Chunk>& chunks) {
    std::vector<FrameControl> out;
    for (const Chunk& c : chunks)
        if (c.type == "fcTL") out.push_back(frame_control(c));
    return out;
}

}  // namespace

TEST(ApngEncoder, ChunkOrderAndSequenceNumbers) {
    // a to b changes only blue and b to c only green, so each frame differs from the one before
    // it.
    const Bytes a = solid(5, 3, 10, 20, 30, 255), b = solid(5, 3, 40, 20, 30, 255), c = solid(5, 3, 40, 90, 30, 255);
    std::vector<std::string> types;
    for (const Chunk& k : chunks_of(encode(5, 3, 0, 30, {a, b, c}))) types.push_back(k.type);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "fcTL", "fdAT", "IEND"}));
    const auto chunks = chunks_of(encode(5, 3, 0, 30, {a, b, c}));
    EXPECT_EQ(be32(chunks[1].data.data()), 3u);      // num_frames
    EXPECT_EQ(be32(chunks[1].data.data() + 4), 0u);  // loop forever
    // fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4.
    EXPECT_EQ(frame_control(chunks[2]).sequence, 0u);
    EXPECT_EQ(frame_control(chunks[4]).sequence, 1u);
    // An fdAT starts with its own sequence number, drawn from the same counter as the fcTL chunks;
    // IDAT carries none and uses up no number.
    EXPECT_EQ(be32(chunks[5].data.data()), 2u);
    EXPECT_EQ(frame_control(chunks[6]).sequence, 3u);
    EXPECT_EQ(be32(chunks[7].data.data()), 4u);

    // A single frame still gets its acTL and fcTL, so the file stays an animation of one frame.
    std::vector<std::string> single;
    for (const Chunk& k : chunks_of(encode(5, 3, 0, 30, {a}))) single.push_back(k.type);
    EXPECT_EQ(single, (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "IEND"}));
}

TEST(ApngEncoder, FrameDelaysFollowTheClampedRate) {
    // A delay is 1/den seconds. Rate 0 is raised to 1 and 500 lowered to 120, while 1, 30 and 120
    // pass through.
    const struct {
        uint32_t fps, den;
    } cases[] = {{30, 30}, {0, 1}, {1, 1}, {120, 120}, {500, 120}};
    for (const auto& c : cases) {
        const Bytes f = solid(2, 2, 1, 2, 3, 255);
        for (const FrameControl& fc : controls_of(chunks_of(encode(2, 2, 0, c.fps, {f, f})))) {
            EXPECT_EQ(fc.delay_num, 1u) << c.fps;
            EXPECT_EQ(fc.delay_den, c.den) << c.fps;
        }
    }
}

TEST(ApngEncoder, UnchangedFramesAreOnePixelAndAlphaCountsOnlyWithAlpha) {
    const Bytes a = solid(6, 4, 10, 20, 30, 255);
    Bytes alpha_only = a;
    // Row 2, column 3 of a six-pixel row is pixel 15, whose alpha is byte 63.
    alpha_only[(2 * 6 + 3) * 4 + 3] = 7;
    // Opaque: the alpha change is no change; straight: it is.
    const auto opaque = controls_of(chunks_of(encode(6, 4, 0, 10, {a, a, alpha_only})));
    // Unchanged frames are kept, so their display time is not lost. Each shrinks to one pixel at
    // the origin, since a PNG frame cannot have zero size.
    ASSERT_EQ(opaque.size(), 3u);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(opaque[i].width, 1u);
        EXPECT_EQ(opaque[i].height, 1u);
        EXPECT_EQ(opaque[i].x, 0u);
        EXPECT_EQ(opaque[i].y, 0u);
    }
    const auto straight = controls_of(chunks_of(encode(6, 4, 1, 10, {a, alpha_only})));
    ASSERT_EQ(straight.size(), 2u);
    EXPECT_EQ(straight[0].width, 6u);
    EXPECT_EQ(straight[0].height, 4u);
    // The rectangle closes in on the one edited pixel, column 3 of row 2.
    EXPECT_EQ(straight[1].x, 3u);
    EXPECT_EQ(straight[1].y, 2u);
    EXPECT_EQ(straight[1].width, 1u);
}

// The word-at-a-time scan from both ends against a pixel-by-pixel one, for
// changes at every column of widths around the four-pixel step.
TEST(ApngEncoder, ChangeRectanglesMatchAPlainScan) {
    // A fixed seed repeats the same cases on each run, as the standard defines this generator's
    // output.
    std::mt19937 random(7);
    for (uint32_t width : {1u, 3u, 4u, 5u, 8u, 9u, 17u}) {
        const uint32_t height = 3;
        for (int alpha : {0, 1}) {
            for (uint32_t x0 = 0; x0 < width; ++x0) {
                // Picks the last changed column from x0 to width - 1; the divisor is at least 1
                // because x0 stays below width.
                const uint32_t x1 = x0 + uint32_t(random() % (width - x0));
                Bytes a(size_t(width) * height * 4);
                for (auto& v : a) v = uint8_t(random());
                Bytes b = a;
                const uint32_t y = uint32_t(random() % height);
                // The first flip hits a colour channel, so the left edge counts in both modes. The
                // second uses alpha only when alpha counts. The masks differ so that two flips of
                // the same byte, possible when x1 equals x0, cannot cancel out.
                b[(size_t(y) * width + x0) * 4 + uint32_t(random() % 3)] ^= 0x40;
                b[(size_t(y) * width + x1) * 4 + (alpha ? 3 : 1)] ^= 0x01;
                const ChangeRect r = bgra_change_rect(a.data(), b.data(), width, height, alpha);
                EXPECT_EQ(r.x, x0) << width << " " << x0 << " " << x1;
                // Both ends are included: changes at columns 3 and 7 give a width of 5.
                EXPECT_EQ(r.width, x1 - x0 + 1) << width << " " << x0 << " " << x1;
                EXPECT_EQ(r.y, y);
                EXPECT_EQ(r.height, 1u);
            }
        }
    }
}

// The file decodes back to the frames it was given, through the change
// rectangles (opaque: alpha 255; straight: alpha as given).
TEST(ApngEncoder, FramesDecodeBackExactly) {
    std::mt19937 random(3);
    for (int alpha : {0, 1}) {
        const uint32_t w = 37, h = 19;
        std::vector<Bytes> frames;
        Bytes f(size_t(w) * h * 4);
        for (auto& v : f) v = uint8_t(random());
        for (int i = 0; i < 6; ++i) {
            // A moving block over a still background.
            for (uint32_t y = uint32_t(i); y < uint32_t(i) + 5; ++y)
                for (uint32_t x = uint32_t(2 * i); x < uint32_t(2 * i) + 7; ++x)
                    for (int k = 0; k < 4; ++k) f[(size_t(y) * w + x) * 4 + size_t(k)] = uint8_t(random() | 1);
            // The buffer is not reset between frames, so earlier blocks stay and only the newest
            // one can differ. By frame 5 it covers columns 10 to 16 and rows 5 to 9, still inside
            // 37 x 19.
            frames.push_back(f);
        }
        const Bytes png = encode(w, h, alpha, 24, frames);
        uint32_t dw = 0, dh = 0;
        const auto decoded = decode_apng_frames(png, dw, dh);
        ASSERT_EQ(decoded.size(), frames.size());
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        for (size_t i = 0; i < frames.size(); ++i) {
            for (size_t p = 0; p < size_t(w) * h; ++p) {
                const uint8_t* s = &frames[i][p * 4];
                const uint8_t* d = &decoded[i].rgba[p * 4];
                const uint8_t want_alpha = alpha ? s[3] : 255;
                ASSERT_EQ(d[3], want_alpha) << i << " " << p;
                // Colour under zero alpha is not compared. The background's random alpha can be 0,
                // while the block's bytes have their low bit set and cannot.
                if (want_alpha != 0) {
                    // Input is BGRA and decoded output RGBA, so red is byte 2 of one and byte 0 of
                    // the other.
                    ASSERT_EQ(d[0], s[2]) << i << " " << p;
                    ASSERT_EQ(d[1], s[1]);
                    ASSERT_EQ(d[2], s[0]);
                }
            }
        }
    }
}

TEST(ApngEncoder, RefusalsLeaveNoFile) {
    {
        ApngEncoder encoder(4, 4, 0, 10, 1);
        const Bytes f = solid(4, 4, 1, 1, 1, 255);
        EXPECT_TRUE(encoder.add_frame(f));
        // 63 bytes where a 4 x 4 frame needs 64. This refusal also spoils the encoder: the next,
        // full-sized frame is turned down and the frame accepted earlier is not delivered.
        EXPECT_FALSE(encoder.add_frame(std::span<const uint8_t>(f.data(), f.size() - 1)));
        EXPECT_FALSE(encoder.add_frame(f));  // failed for good
        EXPECT_TRUE(encoder.finish().empty());
    }
    {
        // A zero width is reported through add_frame, not by the constructor.
        ApngEncoder encoder(0, 4, 0, 10, 1);
        EXPECT_FALSE(encoder.add_frame(solid(4, 4, 1, 1, 1, 255)));
        EXPECT_TRUE(encoder.finish().empty());
    }
    {
        ApngEncoder encoder(4, 4, 0, 10, 1);
        EXPECT_TRUE(encoder.finish().empty());  // no frame
    }
    {
        // A span longer than a frame is read from its start.
        ApngEncoder encoder(2, 2, 0, 10, 1);
        Bytes f = solid(2, 2, 1, 1, 1, 255);
        f.resize(f.size() + 9, 0xEE);
        EXPECT_TRUE(encoder.add_frame(f));
        EXPECT_FALSE(encoder.finish().empty());
    }
}

// A long recording stops once its compressed frames pass the byte limit,
// rather than growing until the process runs out of memory.
TEST(ApngEncoder, TheCompressedBytesAreBounded) {
    std::mt19937 random(11);
    const uint32_t w = 64, h = 64;
    // The last argument is the byte limit. One raw frame is 64 * 64 * 4 = 16384 bytes, so three
    // already exceed 40000 before compression; the 200 rounds below only keep the loop finite.
    ApngEncoder encoder(w, h, 0, 30, 1, 40000);
    Bytes f(size_t(w) * h * 4);
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        for (auto& v : f) v = uint8_t(random());  // noise: every frame compresses to about its size
        refused = !encoder.add_frame(f);
    }
    EXPECT_TRUE(refused);
    // The refusal is permanent, and finish returns nothing instead of a shortened animation.
    EXPECT_FALSE(encoder.add_frame(f));
    EXPECT_TRUE(encoder.finish().empty());
}

TEST(ApngEncoder, ThreadCountsAreBoundedByFrameMemory) {
    EXPECT_GE(apng_thread_count(0), 1u);
    EXPECT_LE(apng_thread_count(0), 16u);
    // Only 300 MiB pins an exact count, a single thread; the other cases check bounds.
    EXPECT_EQ(apng_thread_count(uint64_t(300) << 20), 1u);
    EXPECT_LE(apng_thread_count(uint64_t(100) << 20), 2u);
    EXPECT_GE(apng_default_byte_limit(), uint64_t(256) << 20);
}

TEST(EncodePool, RunsEveryTaskBeforeIdleAndOnDestruction) {
    // Declared outside the pool's scope because the tasks hold a reference to it and some may run
    // as late as the pool's destructor.
    std::atomic<int> ran{0};
    {
        EncodePool pool(3, 2);
        for (int i = 0; i < 50; ++i) pool.submit([&] { ran.fetch_add(1); });
        pool.wait_idle();
        EXPECT_EQ(ran.load(), 50);
        // Nothing waits for these 20. The closing brace destroys the pool, which has to run
        // whatever is still queued for the total to reach 70.
        for (int i = 0; i < 20; ++i) pool.submit([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 70);
}
