// LZ4 blocks and Blosc frames: hand-made streams for the rules, and frames
// made by libblosc (natively) for real shuffled, split blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tarnwick/codecs/lz4/lz4.h"
#include "voxels/blosc.h"

#ifdef TW_HAVE_LIBBLOSC
#include <blosc.h>
#endif

using namespace tarnwick::codecs;

namespace {

using Bytes = std::vector<uint8_t>;

void put_u32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A Blosc 1 header: flags, type size, sizes.
Bytes header(uint8_t flags, uint8_t type_size, uint32_t size, uint32_t block_size) {
    Bytes b(16, 0);
    b[0] = 2, b[1] = 1, b[2] = flags, b[3] = type_size;
    put_u32(b, 4, size);
    put_u32(b, 8, block_size);
    return b;
}

}  // namespace

TEST(Lz4Block, LiteralsMatchesAndLimits) {
    // "abcabcabca": 3 literals, then a match of 7 at offset 3 (overlapping).
    const Bytes good = {0x33, 'a', 'b', 'c', 3, 0};
    uint8_t out[10];
    ASSERT_TRUE(lz4_block_decode(good, out, sizeof out));
    EXPECT_EQ(std::memcmp(out, "abcabcabca", 10), 0);
    // A long literal run (15 + 5) and a trailing literal-only sequence.
    Bytes long_run = {0xF0, 5};
    for (int i = 0; i < 20; ++i) long_run.push_back(uint8_t('A' + i));
    uint8_t twenty[20];
    ASSERT_TRUE(lz4_block_decode(long_run, twenty, 20));
    EXPECT_EQ(twenty[19], 'A' + 19);
    struct Case {
        Bytes bytes;
        size_t size;
    } bad[] = {
        {{0x30, 'a', 'b', 'c', 0, 0}, 7},    // offset 0
        {{0x30, 'a', 'b', 'c', 4, 0}, 7},    // reaches before the start
        {{0x33, 'a', 'b', 'c', 3, 0}, 9},    // the match passes the output
        {{0x40, 'a', 'b', 'c'}, 4},          // literals pass the input
        {{0x30, 'a', 'b', 'c', 3}, 7},       // a cut offset
        {{0x30, 'a', 'b', 'c'}, 4},          // stops short of the size
        {{0xF0}, 15},                        // a length that never ends
    };
    for (const Case& c : bad) {
        std::vector<uint8_t> o(c.size);
        EXPECT_FALSE(lz4_block_decode(c.bytes, o.data(), o.size()));
    }
}

TEST(BloscFrame, CopiesStoredStreamsAndRefusals) {
    Bytes copy = header(2, 4, 8, 8);
    for (int i = 0; i < 8; ++i) copy.push_back(uint8_t(i));
    uint8_t out[8];
    ASSERT_TRUE(blosc_decompress(copy, out, 8));
    EXPECT_EQ(out[7], 7);
    EXPECT_FALSE(blosc_decompress(copy, out, 7));  // the declared size differs

    // One LZ4 block of one stream whose length equals its size: stored bytes.
    Bytes stored = header(0x20 | 0x10, 1, 6, 6);
    stored.resize(20);
    put_u32(stored, 16, 20);
    stored.insert(stored.end(), {6, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', '!'});
    uint8_t text[6];
    ASSERT_TRUE(blosc_decompress(stored, text, 6));
    EXPECT_EQ(std::memcmp(text, "hello!", 6), 0);

    // The same frame with the codec bits of zlib (3) or zstd (4), or bit shuffle.
    for (uint8_t flags : {uint8_t(0x60 | 0x10), uint8_t(0x80 | 0x10), uint8_t(0x24 | 0x10)}) {
        Bytes other = stored;
        other[2] = flags;
        EXPECT_FALSE(blosc_decompress(other, text, 6)) << int(flags);
    }
    // A stream whose length runs past the frame, and a frame without its offsets.
    Bytes cut = stored;
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(blosc_decompress(cut, text, 6));
    EXPECT_FALSE(blosc_decompress(header(0x20, 1, 6, 6), text, 6));
}

#ifdef TW_HAVE_LIBBLOSC
TEST(BloscFrame, FramesMadeByLibblosc) {
    blosc_init();
    std::mt19937 random(7);
    // Floats with structure: shuffling makes their bytes compress.
    std::vector<float> values(20000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 97) * 0.25f + float(random() % 4);
    const size_t bytes = values.size() * sizeof(float);
    struct Case {
        int shuffle;
        size_t block_size;
    } cases[] = {{BLOSC_SHUFFLE, 2048}, {BLOSC_NOSHUFFLE, 2048}, {BLOSC_SHUFFLE, 0}, {BLOSC_SHUFFLE, 3000}};
    for (const Case& c : cases) {
        blosc_set_compressor("lz4");
        blosc_set_blocksize(c.block_size);
        Bytes frame(bytes + BLOSC_MAX_OVERHEAD);
        const int n = blosc_compress(5, c.shuffle, sizeof(float), bytes, values.data(), frame.data(), frame.size());
        ASSERT_GT(n, 0);
        frame.resize(size_t(n));
        std::vector<float> back(values.size());
        ASSERT_TRUE(blosc_decompress(frame, reinterpret_cast<uint8_t*>(back.data()), int64_t(bytes)))
            << c.shuffle << " " << c.block_size;
        EXPECT_EQ(std::memcmp(back.data(), values.data(), bytes), 0);
    }
    // zstd frames are refused.
    blosc_set_compressor("zstd");
    blosc_set_blocksize(0);
    Bytes frame(bytes + BLOSC_MAX_OVERHEAD);
    const int n = blosc_compress(5, BLOSC_SHUFFLE, sizeof(float), bytes, values.data(), frame.data(), frame.size());
    ASSERT_GT(n, 0);
    frame.resize(size_t(n));
    std::vector<float> back(values.size());
    EXPECT_FALSE(blosc_decompress(frame, reinterpret_cast<uint8_t*>(back.data()), int64_t(bytes)));
    blosc_destroy();
}
#endif
