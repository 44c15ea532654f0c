#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/image/codecs/fax.h"
#include "tarnwick/image/codecs/tiff_codecs.h"

using namespace tarnwick;

namespace {

// Packs a string of '0'/'1' (blanks ignored) most significant bit first.
std::vector<uint8_t> bits(const std::string& text) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() = uint8_t(out.back() | 0x80 >> (n % 8));
        ++n;
    }
    return out;
}

std::vector<uint8_t> reversed(std::vector<uint8_t> b) {
    for (uint8_t& v : b) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i) r = uint8_t(r | ((v >> i) & 1) << (7 - i));
        v = r;
    }
    return b;
}

// LZW codes of 9 bits, most significant bit first.
std::vector<uint8_t> lzw9(std::initializer_list<uint32_t> codes) {
    std::string s;
    for (uint32_t c : codes)
        for (int b = 8; b >= 0; --b) s += char('0' + ((c >> b) & 1));
    return bits(s);
}

// A TIFF LZW stream of `data`, as a writer makes it: most significant bit
// first with codes widened one code early, or least significant bit first
// widened on time (old writers); the table cleared when full, or kept full.
// The code widths follow the reader's table, which is a code behind.
std::vector<uint8_t> lzw_encode(const std::vector<uint8_t>& data, bool lsb_first, bool clear_when_full) {
    std::vector<uint8_t> out;
    uint64_t buffer = 0;
    int have = 0;
    uint32_t width = 9, reader_next = 258;
    bool first = true;
    auto emit = [&](uint32_t code) {
        if (lsb_first) {
            buffer |= uint64_t(code) << have;
            have += int(width);
            for (; have >= 8; have -= 8, buffer >>= 8) out.push_back(uint8_t(buffer));
        } else {
            buffer = buffer << width | code;
            have += int(width);
            for (; have >= 8; have -= 8) out.push_back(uint8_t(buffer >> (have - 8)));
        }
        if (code == 256) {
            width = 9, reader_next = 258, first = true;
        } else if (first) {
            first = false;
        } else if (reader_next < 4096) {
            ++reader_next;
            if ((lsb_first ? reader_next : reader_next + 1) >= (1u << width) && width < 12) ++width;
        }
    };
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    uint32_t next = 258;
    emit(256);
    int64_t w = -1;
    for (const uint8_t c : data) {
        if (w < 0) {
            w = c;
            continue;
        }
        const auto found = table.find({uint32_t(w), c});
        if (found != table.end()) {
            w = found->second;
            continue;
        }
        emit(uint32_t(w));
        if (next < 4096) {
            table[{uint32_t(w), c}] = next++;
        } else if (clear_when_full) {
            emit(256);
            table.clear();
            next = 258;
        }
        w = c;
    }
    if (w >= 0) emit(uint32_t(w));
    emit(257);
    if (have > 0) out.push_back(uint8_t(lsb_first ? buffer : buffer << (8 - have)));
    return out;
}

}  // namespace

TEST(Fax, Rows) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        uint32_t width, rows;
        int mode;
        uint32_t options;
        bool reversed;
        bool ok;
        std::vector<uint8_t> want;
    };
    const std::vector<uint8_t> mh = bits("1000 11 1000");  // white 3, black 2, white 3
    const Case cases[] = {
        {"T.6 vertical 0 on white", bits("1"), 8, 1, 2, 0, false, true, {0x00}},
        {"MH row", mh, 8, 1, 0, 0, false, true, {0x18}},
        {"MH row bit-reversed", reversed(mh), 8, 1, 0, 0, true, true, {0x18}},
        // Two T.4 rows with the 2D option: EOL+1 then a 1-D row, EOL+0 then a
        // vertical-0 row copying the one above; fill bits before the first EOL.
        {"T.4 mixed rows", bits("0000 000000000001 1 1000 11 1000  000000000001 0 111"), 8, 2, 1, 1,
         false, true, {0x18, 0x18}},
        // Black make-up 2560 then terminating 1: a run past the width is
        // taken back and the row finished in white, as libtiff reads it.
        {"long black run", bits("00110101 000000011111 010"), 16, 1, 0, 0, false, true, {0x00, 0x00}},
        // White 3, black 7 on an 8-wide row: the black run goes, white to the end.
        {"run past the width", bits("1000 00011"), 8, 1, 0, 0, false, true, {0x00}},
        // T.6: white 3 black 3 (horizontal), then vertical-left 3 from b1 = 8
        // is a change left of a0 = 6: libtiff's bad code, the row is lost.
        {"vertical left of a0", bits("001 1000 10 0000010 11111111"), 8, 1, 2, 0, false, false, {0x00}},
        // Rows 1 and 2 decode, the third is cut short: it stays white.
        {"block ends mid-row", bits("1 1 0000001"), 8, 3, 2, 0, false, false, {0, 0, 0}},
        // T.6 horizontal white 3 black 2, then vertical 0 for the rest.
        {"T.6 horizontal", bits("001 1000 11 1"), 8, 1, 2, 0, false, true, {0x18}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(decode_fax_block(c.data, c.width, c.rows, c.mode, c.options, c.reversed, out), c.ok) << c.what;
        EXPECT_EQ(out, c.want) << c.what;
    }
}

TEST(TiffCodecs, Lzw) {
    std::vector<uint8_t> out;
    EXPECT_EQ(tiff_lzw_decode(lzw9({256, 97, 258, 257}), out, 3), 3u);
    EXPECT_EQ(std::string(out.begin(), out.end()), "aaa");
    EXPECT_EQ(tiff_lzw_decode(lzw9({256, 97, 98}), out, 5), 2u);  // no end code: padded, short
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 0, 0, 0}));
    // A code not yet defined: the bytes before it are kept.
    EXPECT_EQ(tiff_lzw_decode(lzw9({256, 97, 300}), out, 4), 1u);
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 0, 0, 0}));
    EXPECT_EQ(tiff_lzw_decode(lzw9({256, 300}), out, 4), 0u);
}

// Streams of every kind a writer makes, over data that fills the table many
// times: noise (most codes one or two bytes), few symbols (strings of all
// lengths, past 16 bytes too), and long runs (codes used as they are
// defined). Each comes back exactly; read short it is cut, read long padded.
TEST(TiffCodecs, LzwRoundTrips) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data;
    for (int i = 0; i < 60000; ++i) data.push_back(uint8_t(rng()));
    for (int i = 0; i < 60000; ++i) data.push_back(uint8_t("abc"[rng() % 3]));
    for (int run = 1; run < 400; run += 7) data.insert(data.end(), size_t(run), uint8_t(run));
    for (int i = 0; i < 30000; ++i) data.push_back(uint8_t(i / 64 % 2 ? rng() % 4 : i % 251));
    for (const bool lsb_first : {false, true})
        for (const bool clear_when_full : {true, false}) {
            const std::string what = std::string(lsb_first ? "lsb first" : "msb first") +
                                     (clear_when_full ? ", cleared when full" : ", kept full");
            const std::vector<uint8_t> stream = lzw_encode(data, lsb_first, clear_when_full);
            std::vector<uint8_t> out;
            EXPECT_EQ(tiff_lzw_decode(stream, out, data.size()), data.size()) << what;
            EXPECT_TRUE(out == data) << what;
            EXPECT_EQ(tiff_lzw_decode(stream, out, 150001), 150001u) << what;
            EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin())) << what;
            EXPECT_EQ(tiff_lzw_decode(stream, out, data.size() + 5), data.size()) << what;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << what;
            EXPECT_EQ(out.back(), 0) << what;
        }
}

TEST(TiffCodecs, PackBits) {
    struct Case {
        std::vector<uint8_t> in;
        uint64_t produced;
        std::string want;
        size_t expected;
    };
    const Case cases[] = {
        {{0xFE, 0x41}, 3, "AAA", 3}, {{0xFF, 0x41}, 2, "AA", 2},
        {{0x80, 0x01, 0x41, 0x42}, 2, "AB", 2},
        // A literal run of three with two bytes left, then a repeat cut
        // before its byte: nothing of either is made up.
        {{0x02, 0x41, 0x42}, 0, std::string(3, '\0'), 3},
        {{0x00, 0x41, 0xFE}, 1, std::string("A\0\0", 3), 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(tiff_packbits_decode(c.in, out, c.expected), c.produced);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.want);
    }
}

TEST(TiffCodecs, InflateKeepsTheExpectedBytesOfALongStream) {
    // A stored zlib block of 6 bytes read into 4 expected bytes: cut, not refused.
    const std::vector<uint8_t> z = {0x78, 0x01, 0x01, 0x06, 0x00, 0xF9, 0xFF, 'a', 'b', 'c', 'd', 'e', 'f'};
    std::vector<uint8_t> out;
    EXPECT_EQ(tiff_inflate_block(z, out, 4), 4u);
    EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
    EXPECT_EQ(tiff_inflate_block(z, out, 8), 6u);
    EXPECT_EQ(out, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 0, 0}));
    EXPECT_EQ(tiff_inflate_block(std::vector<uint8_t>{0x78, 0x02, 0xFF}, out, 4), 0u);
}

TEST(TiffCodecs, Predictors) {
    uint8_t row16[] = {0x00, 0x01, 0x00, 0x01};
    undo_horizontal_predictor(row16, 2, 1, 16, true);
    EXPECT_EQ(row16[3], 0x02);
    EXPECT_EQ(row16[2], 0x00);
    // Floats are differenced as integers of their width: 1.0 then 3.0 as
    // 64-bit doubles, little-endian, the second stored as the bit difference.
    for (const double second : {3.0, -0.0}) {
        uint64_t a, b;
        const double first = 1.0;
        std::memcpy(&a, &first, 8);
        std::memcpy(&b, &second, 8);
        const uint64_t diff = b - a;
        uint8_t row64[16];
        for (int i = 0; i < 8; ++i) row64[i] = uint8_t(a >> (8 * i)), row64[8 + i] = uint8_t(diff >> (8 * i));
        undo_horizontal_predictor(row64, 2, 1, 64, false);
        double got;
        std::memcpy(&got, row64 + 8, 8);
        EXPECT_EQ(std::memcmp(&got, &second, 8), 0) << second;
    }
    // One 32-bit float per pixel, stored as four byte planes with the bytes
    // differenced; rebuilt in both byte orders.
    const float values[3] = {1.5f, -2.25f, 1e-3f};
    for (bool be : {false, true}) {
        uint8_t planes[12];
        for (int k = 0; k < 3; ++k) {
            uint32_t v;
            std::memcpy(&v, &values[k], 4);
            for (int b = 0; b < 4; ++b) planes[b * 3 + k] = uint8_t(v >> (24 - 8 * b));
        }
        for (int i = 11; i >= 1; --i) planes[i] = uint8_t(planes[i] - planes[i - 1]);
        std::vector<uint8_t> scratch;
        undo_float_predictor(planes, 3, 1, 32, be, scratch);
        for (int k = 0; k < 3; ++k) {
            uint32_t v = 0;
            for (int b = 0; b < 4; ++b) v |= uint32_t(planes[k * 4 + b]) << (be ? 24 - 8 * b : 8 * b);
            float f;
            std::memcpy(&f, &v, 4);
            EXPECT_EQ(f, values[k]) << be;
        }
    }
}
