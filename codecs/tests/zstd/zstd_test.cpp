// The zstd decoder on frames made by the zstd command-line tool (fixtures),
// on hand-made frames for each refusal, and natively against libzstd as an
// oracle over every level and block kind.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#if TW_HAVE_LIBZSTD
#define ZSTD_STATIC_LINKING_ONLY 1  // the block-size and literal-mode parameters
#include <zstd.h>
#endif

#include "base/cpu.h"
#include "tarnwick/codecs/zstd/zstd.h"

using namespace tarnwick::codecs;
using Bytes = std::vector<uint8_t>;

namespace {

struct Decoded {
    bool ok;
    Bytes bytes;
};

Decoded run(const Bytes& input, int64_t limit = int64_t(1) << 30) {
    ByteArray out;
    ScratchArena scratch;
    bool ok = zstd::decompress(input, out, limit, scratch);
    Bytes bytes(out.data, out.data + out.length);
    if (!ok) {
        EXPECT_EQ(out.data, nullptr);
    }
    out.free();
    return {ok, bytes};
}

Bytes read_fixture(const std::string& name) {
    const char* root = std::getenv("TW_TESTDATA");
    std::ifstream f(std::string(root ? root : "testdata") + "/zstd/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes str(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A frame header: magic, descriptor, then the optional fields as given.
Bytes header(uint8_t descriptor, Bytes fields = {}) {
    return cat({{0x28, 0xB5, 0x2F, 0xFD, descriptor}, fields});
}

// A block header: last flag, type, size.
Bytes block(bool last, int type, uint32_t size) {
    uint32_t v = (last ? 1u : 0u) | uint32_t(type) << 1 | size << 3;
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
}

// A single-segment frame with a 1-byte content size.
Bytes frame(uint8_t size, Bytes blocks, uint8_t flags = 0) {
    return cat({header(uint8_t(0x20 | flags), {size}), blocks});
}

// A compressed block body: raw literals "abcd", one sequence from
// single-symbol tables (literal length 4, match length 3, offset code 2 with
// extra bits 00, so offset 1): "abcd" + "ddd".
const Bytes one_sequence = {0x20, 'a', 'b', 'c', 'd', 0x01, 0x54, 4, 2, 0, 0x04};

}  // namespace

TEST(Zstd, FramesOfTheCommandLineTool) {
    const Bytes sample = read_fixture("sample.bin");
    ASSERT_FALSE(sample.empty());
    struct Case {
        const char* file;
        bool ok;
    };
    const Case cases[] = {
        {"sample-1.zst", true},      {"sample-19.zst", true},     {"sample-fast.zst", true},
        {"sample-blocks.zst", true}, {"sample-stdin.zst", true},
        {"patched.zst", false},     // refers to bytes before the frame
        {"dictionary.zst", false},  // names a dictionary
    };
    for (const Case& c : cases) {
        Decoded d = run(read_fixture(c.file));
        EXPECT_EQ(d.ok, c.ok) << c.file;
        if (c.ok) {
            EXPECT_EQ(d.bytes, sample) << c.file;
        }
    }
    // Frames back to back decode to the concatenation.
    Bytes two = cat({read_fixture("sample-1.zst"), read_fixture("sample-fast.zst")});
    Decoded d = run(two);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, cat({sample, sample}));
}

TEST(Zstd, HandMadeFrames) {
    const Bytes skippable = {0x5A, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 1, 2, 3};
    const Bytes raw = frame(3, cat({block(true, 0, 3), str("xyz")}));
    struct Case {
        const char* name;
        Bytes input;
        bool ok;
        Bytes expect;
    };
    const Case cases[] = {
        {"empty input", {}, true, {}},
        {"three bytes", {0x28, 0xB5, 0x2F}, false, {}},
        {"unknown magic", {1, 2, 3, 4, 5, 6}, false, {}},
        {"lone skippable frame", skippable, true, {}},
        {"skippable frame past the end", {0x50, 0x2A, 0x4D, 0x18, 100, 0, 0, 0, 1}, true, {}},
        {"truncated skippable header", {0x50, 0x2A, 0x4D, 0x18, 1}, false, {}},
        {"skippable then frame", cat({skippable, raw}), true, str("xyz")},
        {"raw block", raw, true, str("xyz")},
        {"trailing bytes", cat({raw, {1, 2}}), false, {}},
        {"rle block", frame(5, cat({block(true, 1, 5), {'q'}})), true, str("qqqqq")},
        {"empty rle block", frame(1, cat({block(false, 1, 0), {'q'}, block(true, 0, 1), {'r'}})), true,
         str("r")},
        {"compressed block of size 0", frame(0, block(true, 2, 0)), false, {}},
        {"block type 3", frame(0, block(true, 3, 0)), false, {}},
        {"reserved bit", frame(3, cat({block(true, 0, 3), str("xyz")}), 0x08), false, {}},
        {"truncated block header", cat({header(0x20, {3}), {1, 0}}), false, {}},
        {"raw block past the input", frame(3, cat({block(true, 0, 4), str("xyz")})), false, {}},
        {"content size differs", frame(4, cat({block(true, 0, 3), str("xyz")})), false, {}},
        {"window descriptor, no size", cat({header(0x00, {0x00}), block(true, 0, 3), str("xyz")}), true,
         str("xyz")},
        {"zero dictionary id in 4 bytes",
         cat({header(0x23, {0, 0, 0, 0, 3}), block(true, 0, 3), str("xyz")}), true, str("xyz")},
        {"nonzero dictionary id", cat({header(0x21, {7, 3}), block(true, 0, 3), str("xyz")}), false, {}},
        {"wrong checksum is not checked", cat({frame(3, cat({block(true, 0, 3), str("xyz")}), 0x04),
                                               {1, 2, 3, 4}}),
         true, str("xyz")},
        {"checksum cut off at the end", frame(3, cat({block(true, 0, 3), str("xyz")}), 0x04), true,
         str("xyz")},
        {"one sequence", frame(7, cat({block(true, 2, uint32_t(one_sequence.size())), one_sequence})),
         true, str("abcdddd")},
        {"2-byte content size", cat({header(0x60, {0, 0}), block(true, 1, 256), {'z'}}), true,
         Bytes(256, 'z')},
    };
    for (const Case& c : cases) {
        Decoded d = run(c.input);
        EXPECT_EQ(d.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(d.bytes, c.expect) << c.name;
        }
    }
}

TEST(Zstd, BitstreamsThatDoNotEndExactlyAreToldApart) {
    // The same block as "one sequence" with its bitstream's marker bit
    // moved down, so the offset's two extra bits lie before its start.
    Bytes short_bits = one_sequence;
    short_bits.back() = 0x01;
    // A mutated frame of 2,312 sequences whose last 169 bits lie before the
    // bitstream's start; libzstd returns 26,046 bytes for it.
    const Bytes overrun = read_fixture("sequences_overrun.zst");
    ASSERT_FALSE(overrun.empty());
    // Mutated frames whose four-stream literals do not end where a stream
    // does: the first stream's last literal reads 6 bits before its start
    // (libzstd returns 3,386 bytes), the third stream keeps 5 bits unread
    // (libzstd returns 4,472 bytes).
    const Bytes read_past = read_fixture("literals_read_past.zst");
    const Bytes bits_left = read_fixture("literals_bits_left.zst");
    ASSERT_FALSE(read_past.empty());
    ASSERT_FALSE(bits_left.empty());
    // A mutated frame whose third of four literals streams ends in a zero
    // byte, so no marker bit says where its bits start (libzstd returns
    // 3,386 bytes).
    const Bytes unmarked = read_fixture("literals_unmarked.zst");
    ASSERT_FALSE(unmarked.empty());
    struct Case {
        const char* name;
        Bytes input;
        zstd::Refusal why;
    };
    const Case cases[] = {
        {"bits used exactly", frame(7, cat({block(true, 2, uint32_t(one_sequence.size())), one_sequence})),
         zstd::Refusal::none},
        {"two bits short", frame(7, cat({block(true, 2, uint32_t(short_bits.size())), short_bits})),
         zstd::Refusal::sequences_overrun},
        {"a long block run out", overrun, zstd::Refusal::sequences_overrun},
        {"literals read past their stream", read_past, zstd::Refusal::literals_unconsumed},
        {"literals leaving bits in their stream", bits_left, zstd::Refusal::literals_unconsumed},
        {"a literals stream with no marker bit", unmarked, zstd::Refusal::literals_unconsumed},
        {"another refusal", frame(0, block(true, 3, 0)), zstd::Refusal::other},
    };
    for (const Case& c : cases) {
        ByteArray out;
        ScratchArena scratch;
        zstd::Refusal why = zstd::Refusal::other;
        const bool ok = zstd::decompress(c.input, out, int64_t(1) << 30, scratch, &why);
        EXPECT_EQ(ok, c.why == zstd::Refusal::none) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        if (!ok) {
            EXPECT_EQ(out.data, nullptr) << c.name;
        }
        out.free();
    }
}

TEST(Zstd, StateDoesNotCrossFrames) {
    // Repeat-mode tables and treeless literals need an earlier block of the
    // same frame.
    const Bytes repeat_tables = {0x20, 'a', 'b', 'c', 'd', 0x01, 0xFC, 0x04};
    const Bytes treeless = {0x03, 0, 0, 0};  // treeless literals, one stream, sizes 0
    const Bytes first = frame(7, cat({block(true, 2, uint32_t(one_sequence.size())), one_sequence}));
    for (const Bytes& body : {repeat_tables, treeless}) {
        EXPECT_FALSE(run(frame(7, cat({block(true, 2, uint32_t(body.size())), body}))).ok);
        EXPECT_FALSE(run(cat({first, frame(7, cat({block(true, 2, uint32_t(body.size())), body}))})).ok);
    }
    // In a second block of the same frame, repeat tables reuse the first's.
    Decoded d = run(frame(14, cat({block(false, 2, uint32_t(one_sequence.size())), one_sequence,
                                   block(true, 2, uint32_t(repeat_tables.size())), repeat_tables})));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, str("abcddddabcdddd"));

    // A match whose offset reaches into the previous frame's output fails:
    // no literals, one sequence of literal length 0 and offset 1.
    const Bytes reach_back = {0x00, 0x01, 0x54, 0, 2, 0, 0x04};
    const Bytes raw = frame(3, cat({block(true, 0, 3), str("xyz")}));
    EXPECT_FALSE(run(cat({raw, frame(3, cat({block(true, 2, uint32_t(reach_back.size())), reach_back}))})).ok);
}

TEST(Zstd, OutputLimit) {
    const Bytes rle = frame(200, cat({block(true, 1, 200), {'q'}}));
    EXPECT_TRUE(run(rle, 200).ok);
    EXPECT_FALSE(run(rle, 199).ok);  // the declared size passes the limit
    // Without a declared size the produced bytes count.
    const Bytes undeclared = cat({header(0x00, {0x00}), block(true, 1, 100000), {'q'}});
    EXPECT_TRUE(run(undeclared, 100000).ok);
    EXPECT_FALSE(run(undeclared, 99999).ok);
    // A huge declared size is refused before anything is reserved.
    EXPECT_FALSE(run(cat({header(0xE0, {0, 0, 0, 0, 0, 0, 0, 1}), block(true, 0, 0)})).ok);
    EXPECT_FALSE(run(cat({header(0xA0, {0xFF, 0xFF, 0xFF, 0x7F}), block(true, 1, 10), {'q'}}), 1000).ok);
}

namespace {

// A sequence bitstream from its fields in the order the decoder reads them
// (value, bit count): the first field sits right below the marker bit.
Bytes backward_bits(const std::vector<std::pair<uint32_t, int>>& fields) {
    std::vector<bool> bits;
    for (auto [value, n] : fields) {
        for (int i = n - 1; i >= 0; --i) bits.push_back((value >> i) & 1);
    }
    const size_t total = bits.size();
    Bytes out(total / 8 + 1, 0);
    for (size_t k = 0; k < total; ++k) {
        if (bits[total - 1 - k]) out[k / 8] |= uint8_t(1u << (k % 8));
    }
    out[total / 8] |= uint8_t(1u << (total % 8));
    return out;
}

Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

}  // namespace

TEST(Zstd, SequenceWindowEmptiedExactly) {
    // Tables at the largest logs (9, 8, 9) in which the one code in use has
    // the "less than one" count: it holds the last state alone and moves on
    // with a whole log of bits, so every sequence updates its states with 26
    // bits, naming the last states again. Code 0 fills the other states.
    const Bytes ll_table = {0xE4, 0x7F, 0xFF, 0xFF, 0x02};        // code 28: 512 + 9 bits
    const Bytes of_table = {0xE3, 0xBF, 0xFF, 0x00};              // code 15: 15 bits
    const Bytes ml_table = {0xE4, 0x7F, 0xFF, 0xFF, 0xFF, 0x1F};  // code 45: 515 + 9 bits
    // Each sequence takes 15 + 9 + 9 extra bits and 26 state bits: 59, odd,
    // so over eight sequences the bits left after a refill take every value
    // from 57 to 64. One sequence then finds exactly 26 bits left for its
    // state updates, another 25, with no refill due before them. All bytes
    // are 'x', behind 64 KiB of them, so only the lengths show; a misread
    // bit shifts the rest of the stream.
    const int sequences = 16;
    std::vector<std::pair<uint32_t, int>> fields = {{511, 9}, {255, 8}, {511, 9}};
    uint32_t produced = 0, literals = 0;
    for (uint32_t i = 0; i < sequences; ++i) {
        const uint32_t of_extra = (i * 2749) & 0x7FFF, ml_extra = (i * 37) & 511, ll_extra = (i * 91) & 511;
        fields.insert(fields.end(), {{of_extra, 15}, {ml_extra, 9}, {ll_extra, 9}});
        if (i + 1 < sequences) fields.insert(fields.end(), {{511, 9}, {511, 9}, {255, 8}});
        literals += 512 + ll_extra;
        produced += 512 + ll_extra + 515 + ml_extra;
    }
    // RLE literals with a 3-byte header, then three compressed tables.
    const Bytes rle_literals = {uint8_t(0x0D | (literals & 15) << 4), uint8_t(literals >> 4),
                                uint8_t(literals >> 12), 'x'};
    const Bytes states = cat({rle_literals, {uint8_t(sequences), 0xA8}, ll_table, of_table, ml_table,
                              backward_bits(fields)});
    const uint32_t prefix = 65536;

    // Single-code tables (no state bits), codes 35, 31 and 52: after the
    // marker bit and 31 offset bits, 32 bits are left for the two lengths'
    // 16 + 16. Lengths that large never fit a block, so the stream is
    // refused, but only once both are read.
    Bytes lengths_bits(33, 0);
    lengths_bits.back() = 0x80;
    const Bytes lengths = cat({{0x00, 2, 0x54, 35, 31, 52}, lengths_bits});

    struct Case {
        const char* name;
        Bytes input;
        bool ok;
    };
    const Case cases[] = {
        {"26 state bits", cat({header(0xA0, le32(prefix + produced)), block(false, 1, prefix), {'x'},
                                block(true, 2, uint32_t(states.size())), states}),
         true},
        {"32 length bits", frame(0, cat({block(true, 2, uint32_t(lengths.size())), lengths})), false},
    };
    for (const Case& c : cases) {
        for (bool bmi2 : {true, false}) {
            if (bmi2 && !has_bmi2()) continue;
            use_bmi2(bmi2);
            Decoded d = run(c.input);
            use_bmi2(true);
            EXPECT_EQ(d.ok, c.ok) << c.name << ", bmi2 " << bmi2;
            if (c.ok) {
                EXPECT_TRUE(d.bytes == Bytes(prefix + produced, 'x')) << c.name << ", bmi2 " << bmi2;
            }
        }
    }
}

#if TW_HAVE_LIBZSTD
namespace {

std::vector<std::pair<std::string, Bytes>> oracle_data() {
    std::mt19937 rng(11);
    std::vector<std::pair<std::string, Bytes>> data;
    Bytes text;
    const char* words[] = {"gaussian ", "splat ", "cloud ", "zip ", "entry ", "frame ", "lod\n", "walk "};
    while (text.size() < 300000) {
        const char* w = words[rng() % 8];
        text.insert(text.end(), w, w + std::strlen(w));
        if (rng() % 7 == 0) {
            std::string n = std::to_string(rng() % 100000);
            text.insert(text.end(), n.begin(), n.end());
        }
    }
    data.push_back({"text", text});
    Bytes noise(200000);
    for (uint8_t& b : noise) b = uint8_t(rng());
    data.push_back({"noise", noise});
    data.push_back({"zeros", Bytes(400000, 0)});
    Bytes floats(4 * 120000);
    for (size_t i = 0; i < floats.size() / 4; ++i) {
        float f = float(i % 977) * 0.25f + float(rng() % 4);
        std::memcpy(&floats[i * 4], &f, 4);
    }
    data.push_back({"floats", floats});
    Bytes short_runs;
    for (int i = 0; i < 100000; ++i) short_runs.push_back(uint8_t("abcabcabx"[i % 9] + (rng() % 50 == 0)));
    data.push_back({"short offsets", short_runs});
    // Matches that repeat their own last 1 to 17 bytes, of lengths around the
    // copy steps, each after fresh noise so that the offset is the period.
    Bytes periods;
    for (int period = 1; period <= 17; ++period) {
        for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 100, 300}) {
            for (int i = 0; i < 24; ++i) periods.push_back(uint8_t(rng()));
            const size_t start = periods.size();
            for (int i = 0; i < period; ++i) periods.push_back(uint8_t(rng()));
            for (int i = 0; i < length; ++i) periods.push_back(periods[start + size_t(i)]);
        }
    }
    data.push_back({"periods", periods});
    data.push_back({"one byte", {42}});
    return data;
}

Bytes zstd_compress(const Bytes& src, std::initializer_list<std::pair<ZSTD_cParameter, int>> params) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    for (auto [p, v] : params) ZSTD_CCtx_setParameter(c, p, v);
    Bytes out(ZSTD_compressBound(src.size()));
    size_t n = ZSTD_compress2(c, out.data(), out.size(), src.data(), src.size());
    ZSTD_freeCCtx(c);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

}  // namespace

TEST(Zstd, AgreesWithLibzstd) {
    for (const auto& [name, src] : oracle_data()) {
        for (int level : {-5, -1, 1, 3, 7, 12, 19}) {
            for (int checksum : {0, 1}) {
                Bytes z = zstd_compress(src, {{ZSTD_c_compressionLevel, level},
                                              {ZSTD_c_checksumFlag, checksum}});
                Decoded d = run(z);
                EXPECT_TRUE(d.ok) << name << " level " << level;
                EXPECT_TRUE(d.bytes == src) << name << " level " << level;
            }
        }
        // Uncompressed literals, small blocks, no content size.
        Bytes z = zstd_compress(src, {{ZSTD_c_compressionLevel, 5},
                                      {ZSTD_c_literalCompressionMode, ZSTD_ps_disable},
                                      {ZSTD_c_targetCBlockSize, 1340},
                                      {ZSTD_c_contentSizeFlag, 0}});
        Decoded d = run(z);
        EXPECT_TRUE(d.ok && d.bytes == src) << name << " small blocks";
    }
}

TEST(Zstd, LibzstdPrefixFramesFail) {
    // A frame made against a raw prefix (no dictionary id) reaches before
    // its own first byte.
    const Bytes prefix = oracle_data()[0].second;
    Bytes src(prefix.begin(), prefix.begin() + 50000);
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_refPrefix(c, prefix.data(), prefix.size());
    Bytes out(ZSTD_compressBound(src.size()));
    size_t n = ZSTD_compress2(c, out.data(), out.size(), src.data(), src.size());
    ZSTD_freeCCtx(c);
    ASSERT_FALSE(ZSTD_isError(n));
    out.resize(n);
    EXPECT_FALSE(run(out).ok);
}
#endif
