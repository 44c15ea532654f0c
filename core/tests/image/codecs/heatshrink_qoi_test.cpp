/*
 * Checks the heatshrink and QOI decoders from two sides: hand-built streams that pin the error
 * text or the output of one condition each, and round trips through the encoders of tw_test. Both
 * decoders return their error as a string, so an empty one means success and decides whether the
 * output is compared. The round trips then cut the stream short, or ask for more than it holds,
 * and expect an error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print_file_writers.h"
#include "tarnwick/image/codecs/heatshrink.h"
#include "tarnwick/image/codecs/qoi.h"

using namespace tarnwick;

namespace {

// A bit stream written field by field: {value, bits}.
std::vector<uint8_t> bits(std::initializer_list<std::pair<uint32_t, uint32_t>> fields) {
    // The fields end up in whole bytes, so a truncation case must leave fewer spare bits than the
    // cut field needs: {1, 1}, {3, 5} is 6 bits in one byte, which leaves 7 after the tag where a
    // literal takes 8.
    tw_test::BitWriter w;
    for (auto [v, n] : fields) w.put(v, n);
    return w.bytes();
}

TEST(Heatshrink, ParametersAndStreamFaults) {
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        uint8_t window, lookahead;
        uint64_t expected;
        std::string error;
        std::vector<uint8_t> out;  // checked when the decode succeeds
    };
    // Tag 1 is followed by an 8-bit literal, tag 0 by an index of window bits and a count of
    // lookahead bits, both stored less one. Index 0 with count 8 is distance 1 and length 9, so
    // one 'x' grows to 10 bytes. Count 15 is length 16, of which an expected size of 4 admits 3
    // after the literal. Index 1 after one literal is distance 2, a byte before the output.
    const Case cases[] = {
        {"window 16", {}, 16, 4, 1, "heatshrink: window size is out of range", {}},
        {"window 3", {}, 3, 2, 1, "heatshrink: window size is out of range", {}},
        {"lookahead as wide as the window", {}, 4, 4, 1, "heatshrink: lookahead size is out of range", {}},
        {"lookahead 2", {}, 8, 2, 1, "heatshrink: lookahead size is out of range", {}},
        {"window 5 lookahead 3", bits({{1, 1}, {'a', 8}}), 5, 3, 1, "", {'a'}},
        {"nothing expected, nothing read", {0xFF}, 8, 4, 0, "", {}},
        {"literal then a self-overlapping copy",
         bits({{1, 1}, {'x', 8}, {0, 1}, {0, 8}, {8, 4}}), 8, 4, 10, "", std::vector<uint8_t>(10, 'x')},
        {"copy cut at the expected size", bits({{1, 1}, {'x', 8}, {0, 1}, {0, 8}, {15, 4}}), 8, 4, 4, "",
         {'x', 'x', 'x', 'x'}},
        {"first chunk a back-reference", bits({{0, 1}, {0, 8}, {1, 4}}), 8, 4, 2,
         "heatshrink: back-reference points before the output", {}},
        {"reference further back than the output", bits({{1, 1}, {'a', 8}, {0, 1}, {1, 8}, {0, 4}}), 8, 4, 2,
         "heatshrink: back-reference points before the output", {}},
        {"stream short of the size", {}, 8, 4, 1, "heatshrink: stream ends before the declared size", {}},
        {"literal cut", bits({{1, 1}, {3, 5}}), 8, 4, 1, "heatshrink: truncated literal", {}},
        {"index cut", bits({{1, 1}, {'a', 8}, {0, 1}, {0, 4}}), 8, 4, 3,
         "heatshrink: truncated back-reference index", {}},
        // 21 bits of stream in 3 bytes: 3 bits where the 4 of the length belong.
        {"length cut", bits({{1, 1}, {'a', 8}, {0, 1}, {0, 11}}), 11, 4, 3,
         "heatshrink: truncated back-reference length", {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(heatshrink_decode(c.input, c.window, c.lookahead, c.expected, out), c.error) << c.what;
        if (c.error.empty()) {
            EXPECT_EQ(out, c.out) << c.what;
        }
    }
}

TEST(Heatshrink, ExpandsWhatAnEncoderWrote) {
    const std::vector<uint8_t> text = tw_test::test_rgba(40, 30);
    for (uint8_t window : {11, 12}) {
        const std::vector<uint8_t> packed = tw_test::heatshrink_encode(text, window, 4);
        ASSERT_LT(packed.size(), text.size());
        std::vector<uint8_t> out;
        EXPECT_EQ(heatshrink_decode(packed, window, 4, text.size(), out), "");
        EXPECT_EQ(out, text);
        // Two bytes fewer than declared: the stream runs out at a chunk edge or
        // inside one, never reads past its end, and keeps zeros after what it made.
        std::vector<uint8_t> cut;
        const std::string error = heatshrink_decode(packed, window, 4, text.size() + 2, cut);
        // Bits left over after the last chunk may read as the start of another, so which error
        // comes depends on the stream and only its prefix is checked.
        EXPECT_TRUE(error.starts_with("heatshrink: ")) << error;
        EXPECT_EQ(cut.size(), text.size() + 2);
        EXPECT_TRUE(std::equal(text.begin(), text.end(), cut.begin()));
    }
}

std::vector<uint8_t> qoi_header(uint32_t w, uint32_t h, uint8_t channels) {
    std::vector<uint8_t> b = {'q', 'o', 'i', 'f'};
    tw_test::put_be32(b, w), tw_test::put_be32(b, h);
    b.push_back(channels), b.push_back(0);
    return b;
}

std::vector<uint8_t> with(std::vector<uint8_t> head, std::initializer_list<uint8_t> chunks) {
    head.insert(head.end(), chunks);
    return head;
}

TEST(Qoi, RefusalsAndSmallStreams) {
    struct Case {
        const char* what;
        std::vector<uint8_t> input;
        std::string error;
        std::vector<uint8_t> pixels;  // checked when the decode succeeds
    };
    std::vector<uint8_t> short_header = qoi_header(1, 1, 4);
    short_header.pop_back();
    std::vector<uint8_t> bad_magic = qoi_header(1, 1, 4);
    bad_magic[0] = 'Q';
    // Decoding starts from the pixel 0, 0, 0, 255 and an all-zero table of seen pixels, hence the
    // transparent result of INDEX 0. DIFF stores deltas plus 2: 0, 3, 2 are -2, +1, 0, and red
    // wraps to 254. LUMA stores green plus 32, and red and blue relative to green plus 8: 40 is
    // +8, then 9 and 10 add 1 and 2, giving 9, 8, 10. Runs are stored less one: 0xC1 repeats
    // twice, 0xFD 62 times.
    const Case cases[] = {
        {"13 bytes", short_header, "qoi: header is truncated", {}},
        {"magic", bad_magic, "qoi: bad magic", {}},
        {"0 x 5 with 5 channels", qoi_header(0, 5, 5), "qoi: zero dimension", {}},
        {"5 channels", qoi_header(2, 2, 5), "qoi: channel count is neither 3 nor 4", {}},
        {"10000 x 10000", qoi_header(10000, 10000, 4), "qoi: declared dimensions exceed the decode ceiling", {}},
        {"header only", qoi_header(1, 1, 3), "qoi: stream ends before the last pixel", {}},
        {"RGB cut", with(qoi_header(1, 1, 3), {0xFE, 1, 2}), "qoi: truncated RGB chunk", {}},
        {"RGBA cut", with(qoi_header(1, 1, 4), {0xFF, 1, 2, 3}), "qoi: truncated RGBA chunk", {}},
        {"LUMA cut", with(qoi_header(1, 1, 4), {0x80}), "qoi: truncated LUMA chunk", {}},
        {"run of 62 with 10 missing", with(qoi_header(10, 1, 4), {0xFD}), "qoi: run overruns the picture", {}},
        {"INDEX 0 first", with(qoi_header(1, 1, 4), {0x00}), "", {0, 0, 0, 0}},
        {"RGB keeps opaque alpha", with(qoi_header(1, 1, 3), {0xFE, 9, 8, 7}), "", {9, 8, 7, 255}},
        {"DIFF from opaque black wraps", with(qoi_header(1, 1, 4), {0x40 | 0 << 4 | 3 << 2 | 2}), "",
         {254, 1, 0, 255}},
        {"LUMA", with(qoi_header(1, 1, 4), {0x80 | 40, 0x9A}), "", {9, 8, 10, 255}},
        {"run then end marker missing", with(qoi_header(3, 1, 4), {0xFE, 5, 6, 7, 0xC1}), "",
         {5, 6, 7, 255, 5, 6, 7, 255, 5, 6, 7, 255}},
    };
    for (const Case& c : cases) {
        QoiPicture pic;
        EXPECT_EQ(qoi_decode(c.input, 67108864, pic), c.error) << c.what;
        if (c.error.empty()) {
            EXPECT_EQ(pic.pixels, c.pixels) << c.what;
        }
    }
}

// The outputs are filled even when the header is refused, and a zero dimension is reported ahead
// of the wrong channel count.
TEST(Qoi, HeaderIsReportedBeforeItIsChecked) {
    uint32_t w = 0, h = 0, c = 0;
    EXPECT_EQ(qoi_read_header(qoi_header(0, 5, 5), w, h, c), "qoi: zero dimension");
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 5u);
    EXPECT_EQ(c, 5u);
}

TEST(Qoi, DecodesWhatTheReferenceEncoderWrote) {
    for (uint8_t channels : {3, 4}) {
        std::vector<uint8_t> rgba = tw_test::test_rgba(67, 41);
        // A 3-channel file carries no alpha and decodes to 255, so the source has to be opaque for
        // the pixels to compare equal.
        if (channels == 3)
            for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        const std::vector<uint8_t> file = tw_test::qoi_encode(rgba, 67, 41, channels);
        QoiPicture pic;
        ASSERT_EQ(qoi_decode(file, 67108864, pic), "");
        EXPECT_EQ(pic.width, 67u);
        EXPECT_EQ(pic.height, 41u);
        EXPECT_EQ(pic.has_alpha, channels == 4);
        EXPECT_EQ(pic.pixels, rgba);
        // Every cut ends in a text, never a read past the end.
        for (size_t n = 0; n + 8 < file.size(); ++n) {
            // The last 8 bytes are the end marker, whose absence is no error, so each n also takes
            // at least one byte of the chunks.
            QoiPicture part;
            const std::string error = qoi_decode(std::span(file).first(n), 67108864, part);
            EXPECT_TRUE(error.starts_with("qoi: ")) << n;
        }
    }
}

}  // namespace
