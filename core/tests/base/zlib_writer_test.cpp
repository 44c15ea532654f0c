/*
 * Checks the deflate writer against zlib itself and against streams small enough to work out by
 * hand. Compressed output goes through zlib's uncompress and has to come back byte for byte, over
 * noise, text, picture-like rows and tiny inputs. The checksum is compared with zlib's own, and
 * the vector forms of the match search are held to the byte-by-byte form. Random data comes from
 * generators with constant seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "base/zlib_writer_detail.h"
#include "tarnwick/base/cpu.h"
#include "tarnwick/base/zlib_writer.h"

using namespace tarnwick;
using Bytes = std::vector<uint8_t>;

namespace {
Bytes inflate_with_zlib(const Bytes& stream, size_t size) {
    // One spare byte lets a stream that inflates one byte too long show up as a size mismatch, and
    // keeps the buffer non-empty when size is 0.
    Bytes out(size + 1);
    uLongf length = uLongf(out.size());
    EXPECT_EQ(uncompress(out.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    out.resize(length);
    return out;
}
}  // namespace

TEST(ZlibWriter, KnownStreams) {
    EXPECT_EQ(zlib_compress({}), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(zlib_compress(Bytes{'a', 'b', 'c'}),
              (Bytes{0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27}));
    // One literal, three matches of 258 and one of 225 at distance 1:
    // 3 + 8 + 3 x 13 + 18 + 7 bits = 10 bytes, plus header and checksum.
    Bytes run(1000, 'z');
    Bytes stream = zlib_compress(run);
    EXPECT_EQ(stream.size(), 16u);
    EXPECT_EQ(inflate_with_zlib(stream, run.size()), run);
}

TEST(ZlibWriter, ZlibInflatesEveryOutput) {
    std::mt19937 rng(5);
    std::vector<Bytes> inputs;
    Bytes noise(50000);
    for (auto& b : noise) b = uint8_t(rng());
    inputs.push_back(noise);
    Bytes text;
    while (text.size() < 200000) text.push_back(uint8_t("the quick brown fox "[rng() % 20]));
    inputs.push_back(text);
    // A block repeated exactly one window back, and one just past it (which
    // zlib would refuse to reach with a 32 KiB window).
    for (size_t gap : {size_t(32768), size_t(32769)}) {
        Bytes far(gap + 200);
        for (auto& b : far) b = uint8_t(rng());
        std::copy(far.begin(), far.begin() + 200, far.begin() + long(gap));
        inputs.push_back(far);
    }
    Bytes rows;  // like filtered picture rows
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 1200; ++x) rows.push_back(uint8_t(x % 4 == 3 ? 255 : (x / 4 + y) & 0xF0));
    inputs.push_back(rows);
    // One, two and three equal bytes sit below the point where a match can start: deflate matches
    // cover at least 3 bytes and need an earlier byte to copy from.
    inputs.push_back(Bytes{7});
    inputs.push_back(Bytes{7, 7});
    inputs.push_back(Bytes(3, 9));
    for (const Bytes& in : inputs) {
        Bytes stream = zlib_compress(in);
        ASSERT_EQ(inflate_with_zlib(stream, in.size()), in);
        EXPECT_EQ(stream[2] & 7, 3);  // one final block with fixed codes
    }
}

TEST(ZlibWriter, Adler32MatchesZlib) {
    Bytes data(20000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(255 - i % 7);
    // zlib sums at most 5552 bytes before reducing modulo 65521, so 5552 and 5553 fall on either
    // side of that step. The data stays within 249 to 255 to keep the sums large.
    for (size_t n : {size_t(0), size_t(1), size_t(5552), size_t(5553), size_t(20000)})
        EXPECT_EQ(adler32({data.data(), n}), uint32_t(::adler32(1, data.data(), uInt(n))));
}

TEST(ZlibWriter, MatchLengthFormsAgree) {
    using namespace zlib_detail;
    std::mt19937 rng(9);
    Bytes a(300), b(300);
    for (int round = 0; round < 2000; ++round) {
        for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = uint8_t(rng() % 3);
        size_t differ = rng() % 300;
        // Flipping one bit makes this the sole difference, so the answer is known without a
        // search: differ 40 with limit 25 gives 25, with limit 258 gives 40.
        b[differ] ^= 1;
        size_t limit = rng() % 259;
        size_t expected = match_length_bytes(a.data(), b.data(), limit);
        ASSERT_EQ(expected, std::min(differ, limit));
        ASSERT_EQ(match_length_sse2(a.data(), b.data(), limit), expected);
        // Running the AVX2 form on a processor without it would stop the program with an illegal
        // instruction.
        if (cpu_features().avx2) {
            ASSERT_EQ(match_length_avx2(a.data(), b.data(), limit), expected);
        }
        ASSERT_EQ(match_length(a.data(), b.data(), limit), expected);
    }
}
