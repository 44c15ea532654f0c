/*
 * Checks the byte-order reads and writes and the bounds-checked ByteCursor against one small table
 * of known bytes. The bytes of kBytes ascend, so a wrong order or a wrong offset shows up as a
 * different number. The plain reads are tried at two neighbouring addresses, the writes between
 * guard bytes, and the cursor at, before and past the end of its view, including after a failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tarnwick/codecs/base/bytes.h"

using namespace tarnwick::codecs;

namespace {

// Nine bytes, so every field can also be read one byte off alignment.
constexpr uint8_t kBytes[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x89};

}  // namespace

// Offsets 0 and 1 differ by one byte, so at least one of them is misaligned for every multi-byte
// type. The eight bytes at offset 1 end with 0x89, whose top bit is set, so a 64-bit read that
// extends a sign wrongly would show.
TEST(Bytes, FixedWidthReadsTakeTheStatedOrderAtAnyAddress) {
    struct Case {
        int at;
        uint64_t le16, le24, le32, le64, be16, be32;
    };
    const Case cases[] = {
        {0, 0x0201, 0x030201, 0x04030201, 0x0807060504030201, 0x0102, 0x01020304},
        {1, 0x0302, 0x040302, 0x05040302, 0x8908070605040302, 0x0203, 0x02030405},
    };
    for (const Case& c : cases) {
        const uint8_t* p = kBytes + c.at;
        EXPECT_EQ(read_le16(p), c.le16) << c.at;
        EXPECT_EQ(read_le24(p), c.le24) << c.at;
        EXPECT_EQ(read_le32(p), c.le32) << c.at;
        EXPECT_EQ(read_le64(p), c.le64) << c.at;
        EXPECT_EQ(read_be16(p), c.be16) << c.at;
        EXPECT_EQ(read_be32(p), c.be32) << c.at;
        // The overloads that take a base and an offset must agree with those that take the address
        // itself.
        EXPECT_EQ(read_le16(kBytes, size_t(c.at)), c.le16) << c.at;
        EXPECT_EQ(read_le32(kBytes, size_t(c.at)), c.le32) << c.at;
        EXPECT_EQ(read_le64(kBytes, size_t(c.at)), c.le64) << c.at;
        EXPECT_EQ(read_be32(kBytes, size_t(c.at)), c.be32) << c.at;
    }
}

TEST(Bytes, SignedAndFloatReadsKeepTheBits) {
    // In little-endian order a prefix of any width is also -2, so one array serves all four signed
    // types.
    const uint8_t minus_two[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(read_le<int8_t>(minus_two), -2);
    EXPECT_EQ(read_le<int16_t>(minus_two), -2);
    EXPECT_EQ(read_le<int32_t>(minus_two), -2);
    EXPECT_EQ(read_le<int64_t>(minus_two), -2);
    const uint8_t one_le[4] = {0x00, 0x00, 0x80, 0x3F}, one_be[4] = {0x3F, 0x80, 0x00, 0x00};
    EXPECT_EQ(read_le_f32(one_le), 1.0f);
    EXPECT_EQ(read_be<float>(one_be), 1.0f);
    // Read from the last byte down this is 0xBFE0 followed by zeros, the double -0.5.
    const uint8_t minus_half[8] = {0, 0, 0, 0, 0, 0, 0xE0, 0xBF};
    EXPECT_EQ(read_le<double>(minus_half), -0.5);
    // A NaN's payload survives: the read copies bits, never converts.
    const uint8_t nan[4] = {0x01, 0x00, 0xC0, 0x7F};
    const float v = read_le_f32(nan);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    EXPECT_EQ(bits, 0x7FC00001u);
}

TEST(Bytes, VariableWidthReadsTakeExactlyNBytes) {
    const uint64_t le[9] = {0, 0x01, 0x0201, 0x030201, 0x04030201, 0x0504030201, 0x060504030201,
                            0x07060504030201, 0x0807060504030201};
    const uint64_t be[9] = {0, 0x01, 0x0102, 0x010203, 0x01020304, 0x0102030405, 0x010203040506,
                            0x01020304050607, 0x0102030405060708};
    // Starts at 0, where no byte may be read and the value is 0.
    for (uint32_t n = 0; n <= 8; ++n) {
        // The bytes after the field are never read: a copy of exactly n
        // bytes reads the same under AddressSanitizer.
        const std::vector<uint8_t> field(kBytes, kBytes + n);
        EXPECT_EQ(read_le_n(field.data(), n), le[n]) << n;
        EXPECT_EQ(read_be_n(field.data(), n), be[n]) << n;
    }
}

TEST(Bytes, WritesRoundTripAndTouchOnlyTheirBytes) {
    // Writes start at out + 1, so even the widest fills only bytes 1 to 8, and bytes 0 and 9 must
    // keep their 0xAA.
    uint8_t out[10];
    std::memset(out, 0xAA, sizeof out);
    write_le32(out + 1, 0x04030201);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xAA, 1, 2, 3, 4, 0xAA}));
    write_be32(out + 1, 0x04030201);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{0xAA, 4, 3, 2, 1, 0xAA}));
    write_le16(out + 1, 0xBEEF);
    EXPECT_EQ(read_le16(out + 1), 0xBEEF);
    write_le64(out + 1, 0x0123456789ABCDEF);
    EXPECT_EQ(read_le64(out + 1), 0x0123456789ABCDEFu);
    EXPECT_EQ(out[0], 0xAA);
    EXPECT_EQ(out[9], 0xAA);
    write_le(out + 1, -1.25f);
    EXPECT_EQ(read_le_f32(out + 1), -1.25f);
    write_be(out + 1, std::numeric_limits<double>::lowest());
    EXPECT_EQ(read_be<double>(out + 1), std::numeric_limits<double>::lowest());
}

TEST(Bytes, CursorReadsInOrderAndFailsStickilyAtTheEnd) {
    ByteCursor r(std::span<const uint8_t>(kBytes, 9));
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.u16(), 0x0302);
    EXPECT_EQ(r.u32(), 0x07060504u);
    EXPECT_EQ(r.left(), 2);
    EXPECT_TRUE(r.ok);
    // Four bytes from two: the read fails, yields 0 and leaves the position.
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.pos, 7);
    // Once failed, even a read that would fit fails.
    EXPECT_EQ(r.u8(), 0);
    // Taking nothing would fit anywhere, so the null result comes from the earlier failure alone.
    EXPECT_EQ(r.take(0), nullptr);
    EXPECT_EQ(r.pos, 7);
}

TEST(Bytes, CursorBounds) {
    struct Case {
        int64_t size, pos, take;
        bool ok;
    };
    const Case cases[] = {
        {9, 0, 9, true},     // the whole view
        {9, 9, 0, true},     // nothing, at the end
        {9, 0, 10, false},   // one past the end
        {9, 5, 5, false},    // one past, from inside
        {9, 3, -1, false},   // a negative count
        {9, 10, 0, false},   // a position already past the end
        {0, 0, 0, true},     // an empty view
        {9, 0, INT64_MAX, false},
    };
    for (const Case& c : cases) {
        ByteCursor r(kBytes, c.size, c.pos);
        const uint8_t* p = r.take(c.take);
        EXPECT_EQ(r.ok, c.ok) << c.size << " " << c.pos << " " << c.take;
        // Null means failure only: an empty take that succeeds, even at the end of the view, still
        // gives a pointer.
        EXPECT_EQ(p != nullptr, c.ok) << c.size << " " << c.pos << " " << c.take;
        if (c.ok) {
            EXPECT_EQ(p, kBytes + c.pos);
            EXPECT_EQ(r.pos, c.pos + c.take);
        } else {
            // A refused take must leave the position alone, even one that was already past the
            // end.
            EXPECT_EQ(r.pos, c.pos);
        }
    }
    ByteCursor r(kBytes, 9);
    EXPECT_TRUE(r.skip(1));
    // After the skip, exactly eight bytes remain, so this read ends at the very end of the view.
    // The last byte, 0x89, becomes the top one and makes the value negative.
    EXPECT_EQ(r.i64(), int64_t(0x8908070605040302));
    EXPECT_EQ(r.left(), 0);
    EXPECT_FALSE(r.skip(1));
}
