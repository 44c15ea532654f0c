// The DEFLATE decoder against zlib and libdeflate as oracles, and against
// hand-made bit streams for each refusal.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#if TW_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "tarnwick/codecs/inflate/inflate.h"
#include "zlib_oracle.h"

using namespace tarnwick::codecs;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds DEFLATE bit streams: fields least significant bit first, Huffman
// codes most significant bit first.
struct BitStream {
    Bytes bytes;
    uint64_t acc = 0;
    int n = 0;
    BitStream& put(uint32_t v, int bits) {
        acc |= uint64_t(v) << n;
        n += bits;
        while (n >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            n -= 8;
        }
        return *this;
    }
    BitStream& code(uint32_t c, int len) {
        for (int i = len - 1; i >= 0; --i) put((c >> i) & 1, 1);
        return *this;
    }
    // The fixed literal/length code of a symbol.
    BitStream& fixed(int sym) {
        if (sym < 144) return code(0x30 + sym, 8);
        if (sym < 256) return code(0x190 + sym - 144, 9);
        if (sym < 280) return code(sym - 256, 7);
        return code(0xC0 + sym - 280, 8);
    }
    Bytes finish() {
        Bytes b = bytes;
        if (n) b.push_back(uint8_t(acc));
        return b;
    }
};

struct Inflated {
    InflateResult result;
    Bytes bytes;
};

Inflated run(const Bytes& input, int64_t limit, const Bytes& prefix = {}) {
    ByteArray out;
    ScratchArena scratch;
    if (!prefix.empty()) {
        EXPECT_TRUE(out.reserve(int64_t(prefix.size())));
        std::memcpy(out.data, prefix.data(), prefix.size());
        out.length = int64_t(prefix.size());
    }
    InflateResult r = inflate(input, out, limit, scratch);
    Bytes bytes(out.data, out.data + out.length);
    out.free();
    return {r, bytes};
}

Bytes zlib_raw(const Bytes& data, int level, int strategy) {
    return tw_test::zlib_raw_deflate(data, level, 9, strategy);
}

std::vector<std::pair<std::string, Bytes>> sample_data() {
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, Bytes>> sets;
    sets.push_back({"empty", {}});
    sets.push_back({"one byte", {42}});
    Bytes text;
    const char* words[] = {"voxel ", "splat ", "the ", "mesh ", "of ", "a ", "scene\n", "light "};
    while (text.size() < 150000) {
        const char* w = words[rng() % 8];
        text.insert(text.end(), w, w + std::strlen(w));
    }
    sets.push_back({"text", text});
    Bytes noise(70000);
    for (auto& b : noise) b = uint8_t(rng());
    sets.push_back({"noise", noise});
    // A steep distribution gives codes of 12 to 15 bits (the slow path).
    Bytes skewed(200000);
    std::geometric_distribution<int> geo(0.35);
    for (auto& b : skewed) b = uint8_t(std::min(geo(rng), 255));
    sets.push_back({"skewed", skewed});
    sets.push_back({"zeros", Bytes(300000, 0)});
    Bytes pattern(100000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t("abcdefg"[i % 7] + (i / 5000));
    sets.push_back({"short periods", pattern});
    // Runs repeating every `period` bytes (`lowest` plus up to `spread`
    // more), each `period` plus 3 to 2 + `longest` bytes long.
    auto periodic_runs = [&rng](int rounds, size_t lowest, size_t spread, size_t longest) {
        Bytes runs;
        for (int round = 0; round < rounds; ++round) {
            size_t period = lowest + rng() % spread, run = 3 + rng() % longest;
            uint8_t seed[16];  // one byte for each place of the longest period
            for (size_t k = 0; k + 1 < lowest + spread; ++k) seed[k] = uint8_t(rng());
            for (size_t i = 0; i < period + run; ++i) runs.push_back(seed[i % period]);
        }
        return runs;
    };
    // Runs repeating every 2 to 7 bytes, of many lengths: each short-period
    // copy, also ending just before or after a word boundary.
    sets.push_back({"periods 2 to 7", periodic_runs(3000, 2, 6, 80)});
    // Periods of 8 to 15 in runs of up to 300 bytes: matches at those
    // distances that run past the first 32 bytes, which the copy then
    // continues a word at a time.
    sets.push_back({"periods 8 to 15", periodic_runs(1500, 8, 8, 300)});
    // Copies from distances of a steep distribution over the distance codes'
    // ranges: the rarest get codes of 11 bits, longer than the distance
    // table's index, which the fast loop hands back mid-match.
    Bytes rare;
    std::geometric_distribution<int> steep(0.7);
    const uint32_t distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513,  769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    while (rare.size() < 200000) {
        for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) rare.push_back(uint8_t(rng()));
        const int code = rng() % 400 == 0 ? int(rng() % 30) : std::min(steep(rng), 29);
        const uint32_t extra = code < 4 ? 0 : uint32_t(code / 2 - 1);
        const size_t dist = distance_base[code] + rng() % (1u << extra);
        if (dist > rare.size()) continue;
        for (size_t i = 0, n = 3 + rng() % 12; i < n; ++i) rare.push_back(rare[rare.size() - dist]);
    }
    sets.push_back({"rare distances", rare});
    return sets;
}

}  // namespace

TEST(Inflate, DecodesWhatZlibWrites) {
    const std::pair<int, int> settings[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY},
                                            {6, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED},
                                            {6, Z_HUFFMAN_ONLY},     {6, Z_RLE},
                                            {6, Z_FIXED}};
    for (const auto& [name, data] : sample_data()) {
        for (auto [level, strategy] : settings) {
            SCOPED_TRACE(name + " level " + std::to_string(level) + " strategy " +
                         std::to_string(strategy));
            Bytes z = zlib_raw(data, level, strategy);
            Inflated r = run(z, int64_t(data.size()));
            ASSERT_EQ(r.result, InflateResult::None);
            ASSERT_EQ(r.bytes, data);
            if (!data.empty()) {
                EXPECT_EQ(run(z, int64_t(data.size()) - 1).result, InflateResult::Too_Large);
            }
        }
    }
}

#if TW_HAVE_LIBDEFLATE
TEST(Inflate, DecodesWhatLibdeflateWrites) {
    for (const auto& [name, data] : sample_data()) {
        for (int level : {1, 6, 12}) {
            SCOPED_TRACE(name + " level " + std::to_string(level));
            libdeflate_compressor* c = libdeflate_alloc_compressor(level);
            Bytes z(libdeflate_deflate_compress_bound(c, data.size()));
            z.resize(libdeflate_deflate_compress(c, data.data(), data.size(), z.data(), z.size()));
            libdeflate_free_compressor(c);
            ASSERT_FALSE(z.empty());
            Inflated r = run(z, int64_t(data.size()));
            ASSERT_EQ(r.result, InflateResult::None);
            ASSERT_EQ(r.bytes, data);
        }
    }
}
#endif

// Fixed blocks, a dynamic block between them, and fixed blocks again: the
// fixed codes are built once and built again after the dynamic block has
// used the same tables.
TEST(Inflate, FixedAndDynamicBlocksInTurn) {
    const Bytes text = sample_data()[2].second;
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_FIXED), Z_OK);
    Bytes out(text.size() + 4096);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const size_t piece = text.size() / 6;
    for (int i = 0; i < 6; ++i) {
        // Each change of strategy ends the block the earlier one wrote.
        if (i > 0) { ASSERT_EQ(deflateParams(&z, 6, i == 3 ? Z_DEFAULT_STRATEGY : Z_FIXED), Z_OK); }
        z.next_in = const_cast<Bytef*>(text.data() + size_t(i) * piece);
        z.avail_in = uInt(i == 5 ? text.size() - 5 * piece : piece);
        ASSERT_EQ(deflate(&z, i == 5 ? Z_FINISH : Z_NO_FLUSH), i == 5 ? Z_STREAM_END : Z_OK);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    Inflated r = run(out, int64_t(text.size()));
    ASSERT_EQ(r.result, InflateResult::None);
    EXPECT_EQ(r.bytes, text);

    // Four hundred empty fixed blocks, then one with a letter.
    BitStream empty;
    for (int i = 0; i < 400; ++i) empty.put(0, 1).put(1, 2).fixed(256);
    r = run(empty.put(1, 1).put(1, 2).fixed('z').fixed(256).finish(), 1);
    ASSERT_EQ(r.result, InflateResult::None);
    EXPECT_EQ(r.bytes, Bytes{'z'});
}

TEST(Inflate, AppendsAfterBytesAlreadyHeld) {
    Bytes data(5000, 'x');
    Bytes z = zlib_raw(data, 6, Z_DEFAULT_STRATEGY);
    Bytes prefix = {'p', 'r', 'e'};
    Inflated r = run(z, 3 + 5000, prefix);
    ASSERT_EQ(r.result, InflateResult::None);
    Bytes expected = prefix;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(r.bytes, expected);
    EXPECT_EQ(run(z, 5000, prefix).result, InflateResult::Too_Large);
}

TEST(Inflate, HandMadeStreams) {
    struct Case {
        const char* name;
        Bytes input;
        int64_t limit;
        InflateResult result;
        Bytes output;
    };
    auto fixed = [] { return std::move(BitStream().put(1, 1).put(1, 2)); };
    // Dynamic header with HLIT 257, HDIST 1 and four code-length code
    // lengths for symbols 16, 17, 18, 0.
    auto dynamic = [](uint32_t l16, uint32_t l17, uint32_t l18, uint32_t l0) {
        return std::move(BitStream().put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(0, 4)
                             .put(l16, 3).put(l17, 3).put(l18, 3).put(l0, 3));
    };
    Bytes a258(259, 'a');
    std::vector<Case> cases = {
        {"empty input", {}, 100, InflateResult::Truncated, {}},
        {"stored LEN 0", {0x01, 0x00, 0x00, 0xFF, 0xFF}, 0, InflateResult::None, {}},
        {"stored abc", {0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'}, 3, InflateResult::None, {'a', 'b', 'c'}},
        {"stored NLEN not complement", {0x01, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c'}, 3,
         InflateResult::Bad_Stored_Length, {}},
        {"stored LEN past input", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, 10, InflateResult::Truncated, {}},
        {"stored header cut", {0x01, 0x05, 0x00}, 10, InflateResult::Truncated, {}},
        {"block type 3", {0x07}, 10, InflateResult::Bad_Block_Type, {}},
        {"distance 1 length 258", fixed().fixed('a').fixed(285).code(0, 5).fixed(256).finish(), 259,
         InflateResult::None, a258},
        {"limit one short", fixed().fixed('a').fixed(285).code(0, 5).fixed(256).finish(), 258,
         InflateResult::Too_Large, {'a'}},
        {"distance equal to output", fixed().fixed('a').fixed('b').fixed(257).code(1, 5).fixed(256).finish(),
         5, InflateResult::None, {'a', 'b', 'a', 'b', 'a'}},
        {"distance one beyond output", fixed().fixed('a').fixed(257).code(1, 5).fixed(256).finish(), 10,
         InflateResult::Bad_Distance, {'a'}},
        {"literal/length 286", fixed().fixed(286).finish(), 10, InflateResult::Bad_Code, {}},
        {"literal/length 287", fixed().fixed(287).finish(), 10, InflateResult::Bad_Code, {}},
        {"distance symbol 30", fixed().fixed('a').fixed(257).code(30, 5).finish(), 10, InflateResult::Bad_Code, {'a'}},
        {"distance symbol 31", fixed().fixed('a').fixed(257).code(31, 5).finish(), 10, InflateResult::Bad_Code, {'a'}},
        // The end-of-block code is seven zero bits; cut its last byte and the
        // phantom zeros complete it, which must not pass as an end.
        {"end of block in phantom bits", [&] { Bytes b = fixed().fixed('a').fixed(256).finish(); b.pop_back(); return b; }(),
         10, InflateResult::Truncated, {'a'}},
        // Literal 0's code ends in three zero bits; cut them and the phantom
        // zeros complete it, which must not put a byte out.
        {"literal in phantom bits", [&] { Bytes b = fixed().fixed('a').fixed(0).finish(); b.pop_back(); return b; }(),
         10, InflateResult::Truncated, {'a'}},
        {"two blocks", [&] {
             return BitStream().put(0, 1).put(1, 2).fixed('x').fixed(256).put(1, 1).put(1, 2).fixed('y').fixed(256).finish();
         }(), 2, InflateResult::None, {'x', 'y'}},
        {"leading repeat 16", dynamic(1, 0, 0, 1).code(1, 1).put(0, 2).finish(), 10,
         InflateResult::Bad_Code_Lengths, {}},
        {"zero run past the count", dynamic(0, 0, 1, 1).code(1, 1).put(127, 7).code(1, 1).put(127, 7).finish(),
         10, InflateResult::Bad_Code_Lengths, {}},
        {"three codes of length 1", dynamic(1, 1, 1, 0).finish(), 10, InflateResult::Bad_Code_Lengths, {}},
        {"pattern of an incomplete set", dynamic(0, 0, 0, 1).code(1, 1).finish(), 10, InflateResult::Bad_Code, {}},
        {"dynamic header cut", dynamic(0, 0, 1, 1).finish(), 10, InflateResult::Truncated, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Inflated r = run(c.input, c.limit);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.bytes, c.output);
    }
}

TEST(Inflate, HuffmanBuildRefusesOversubscribedSets) {
    uint16_t symbols[4];
    uint32_t fast[2048];
    HuffmanTable t{{}, symbols, fast};
    const uint8_t over[] = {1, 1, 1};
    const uint8_t incomplete[] = {1, 0, 2};
    const uint8_t complete[] = {1, 2, 3, 3};
    EXPECT_EQ(huffman_build(over, t), InflateResult::Bad_Code_Lengths);
    EXPECT_EQ(huffman_build(incomplete, t), InflateResult::None);
    EXPECT_EQ(fast[3], 0u);  // bits 11 (reversed) belong to no code
    EXPECT_EQ(huffman_build(complete, t), InflateResult::None);
    EXPECT_EQ(fast[0] & 0xFF, 1u);
    EXPECT_EQ(fast[0] >> 8, 0u);
}

TEST(Inflate, RandomDamageNeverReadsOutside) {
    Bytes data(40000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7) ^ (i >> 6));
    Bytes z = zlib_raw(data, 6, Z_DEFAULT_STRATEGY);
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = z;
        damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255);
        damaged.resize(damaged.size() - rng() % 16);
        Inflated r = run(damaged, int64_t(data.size()));
        EXPECT_LE(r.bytes.size(), data.size());
    }
}
