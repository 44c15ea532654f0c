/*
 * Compresses bytes into a zlib stream: a two-byte header, one final DEFLATE block with the fixed
 * Huffman codes, and the Adler-32 of the input. The block is made in one greedy pass, which looks
 * for earlier copies of the coming bytes through hash chains and writes each step as a literal or
 * a length and distance pair. Code tables built at compile time turn symbols, lengths and
 * distances into bits. The byte comparison behind the search is chosen by the processor's
 * features.
 */
#include "tarnwick/base/zlib_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/zlib_writer_detail.h"
#include "tarnwick/base/cpu.h"
#include "tarnwick/codecs/inflate/zlib_stream.h"

namespace tarnwick {

namespace zlib_detail {

namespace {

// The shortest length of each code from 257 on; the extra bits carry what is added to it. Length
// 100 has base 99 at index 22, so it is symbol 279 with 1 in four extra bits.
constexpr uint16_t length_bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t distance_bases[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Huffman codes go out from their top bit while the writer starts at the lowest, so they are
// stored mirrored: 0x30 in 8 bits becomes 0x0C.
constexpr uint32_t reverse_bits(uint32_t code, unsigned length) {
    uint32_t r = 0;
    for (unsigned i = 0; i < length; ++i) r |= ((code >> i) & 1) << (length - 1 - i);
    return r;
}

struct Code {
    uint16_t bits;  // reversed, ready to be written least significant bit first
    uint8_t length;
};

struct Tables {
    std::array<Code, 288> literal{};
    std::array<uint8_t, 30> distance{};
    std::array<uint8_t, 259> length_index{};
    std::array<uint8_t, 512> distance_index{};  // by distance - 1 below 256, else 256 + ((d - 1) >> 7)
};

constexpr Tables make_tables() {
    Tables t;
    for (unsigned s = 0; s < 288; ++s) {
        uint32_t code;
        unsigned len;
        if (s < 144) { code = 0x30 + s; len = 8; }
        else if (s < 256) { code = 0x190 + s - 144; len = 9; }
        else if (s < 280) { code = s - 256; len = 7; }
        else { code = 0xC0 + s - 280; len = 8; }
        t.literal[s] = {uint16_t(reverse_bits(code, len)), uint8_t(len)};
    }
    for (unsigned d = 0; d < 30; ++d) t.distance[d] = uint8_t(reverse_bits(d, 5));
    for (unsigned len = 3; len <= 258; ++len) {
        unsigned i = 28;
        while (length_bases[i] > len) --i;
        t.length_index[len] = uint8_t(i);
    }
    // Above 256 one slot covers 128 distances. This loses nothing, because the bases from 257 up
    // are all one more than a multiple of 128, so no slot straddles two codes. Distance 300 falls
    // in slot 258, whose first distance is 257.
    for (unsigned slot = 0; slot < 512; ++slot) {
        unsigned d = slot < 256 ? slot + 1 : ((slot - 256) << 7) + 1;
        unsigned i = 29;
        while (distance_bases[i] > d) --i;
        t.distance_index[slot] = uint8_t(i);
    }
    return t;
}

// Built at compile time: shared, read-only, nothing to initialise at run time.
constexpr Tables tables = make_tables();

using MatchFn = size_t (*)(const uint8_t*, const uint8_t*, size_t);

MatchFn choose_match() {
#if defined(__x86_64__) || defined(__i386__)
    if (cpu_features().avx2) return match_length_avx2;
    if (cpu_features().sse2) return match_length_sse2;
#endif
    return match_length_bytes;
}

constexpr int64_t window = 32768;
constexpr size_t table_size = 32768;
constexpr size_t max_match = 258;
constexpr size_t good_enough = 96;
constexpr int max_steps = 24;

// head holds the latest position for each hash, and chain links a position to the one before it
// with the same hash. Pos must hold every position and -1, which marks an empty slot and ends a
// search, being below any lowest. For "abcabcabc" it writes three literals, then length 6 at
// distance 3; a copy may overlap its source.
template <typename Pos>
void compress_block(const uint8_t* data, int64_t n, BitWriter& w) {
    std::vector<Pos> head(table_size, Pos(-1));
    std::vector<Pos> chain(table_size, Pos(-1));
    const MatchFn match = choose_match();
    auto insert = [&](int64_t p, uint32_t h) {
        // The mask is table_size - 1, so a position's link is overwritten 32768 positions later,
        // just when it leaves the window.
        chain[size_t(p) & 0x7FFF] = head[h];
        head[h] = Pos(p);
    };
    int64_t p = 0;
    while (p < n) {
        // A hash takes three bytes, so the last one or two positions are written as literals.
        if (n - p < 3) {
            const Code& c = tables.literal[data[p]];
            w.put(c.bits, c.length);
            ++p;
            continue;
        }
        uint32_t h = hash3(data[p], data[p + 1], data[p + 2]);
        int64_t candidate = head[h];
        int64_t lowest = p > window ? p - window : 0;
        size_t limit = size_t(std::min<int64_t>(n - p, max_match));
        size_t best = 0;
        int64_t distance = 0;
        int steps = 0;
        while (candidate >= lowest && best < limit) {
            // A longer match must also agree at index best, so one byte rules out most candidates
            // that cannot win.
            if (best == 0 || data[candidate + int64_t(best)] == data[p + int64_t(best)]) {
                // Most candidates part within 8 bytes: settle those inline.
                size_t len;
                if (limit >= 8) {
                    uint64_t x, y;
                    std::memcpy(&x, data + candidate, 8);
                    std::memcpy(&y, data + p, 8);
                    x ^= y;
                    // The lowest set bit lies in the first differing byte, the loads being
                    // little-endian: bit 19 means 2 equal bytes.
                    len = x ? size_t(__builtin_ctzll(x)) >> 3
                            : 8 + match(data + candidate + 8, data + p + 8, limit - 8);
                } else {
                    len = match(data + candidate, data + p, limit);
                }
                // Strictly longer, so of equal matches the nearest is kept, which never needs more
                // distance bits.
                if (len > best) {
                    best = len;
                    distance = p - candidate;
                    if (len >= good_enough) break;
                }
            }
            int64_t next = chain[size_t(candidate) & 0x7FFF];
            // Links must lead to earlier positions, and a search looks at 24 candidates at most.
            if (next >= candidate || ++steps >= max_steps) break;
            candidate = next;
        }
        // Done after the search, or the position would find itself at distance 0.
        insert(p, h);
        // Candidates share only a hash, so a collision can leave fewer than 3 equal bytes, which
        // no length code can express.
        if (best < 3) {
            const Code& c = tables.literal[data[p]];
            w.put(c.bits, c.length);
            ++p;
            continue;
        }
        unsigned li = length_code_index(unsigned(best));
        const Code& lc = tables.literal[257 + li];
        unsigned d = unsigned(distance);
        unsigned di = distance_code_index(d);
        // code + extra + distance code + extra: at most 9 + 5 + 5 + 13 bits
        w.put(lc.bits | uint32_t(best - length_bases[li]) << lc.length, lc.length + length_extra[li]);
        // Distance 300 has base 257, so 43 goes into its 7 extra bits.
        w.put(tables.distance[di] | uint32_t(d - distance_bases[di]) << 5, 5u + distance_extra[di]);
        // The positions inside the match are entered as well, so that later searches can start
        // from them.
        for (int64_t q = p + 1; q < p + int64_t(best) && n - q >= 3; ++q)
            insert(q, hash3(data[q], data[q + 1], data[q + 2]));
        p += int64_t(best);
    }
}

}  // namespace

// The length must be 3 to 258; below that the table holds only zeros.
unsigned length_code_index(unsigned length) { return tables.length_index[length]; }

// The distance must be 1 to 32768: 0 would wrap, and more would index past the table.
unsigned distance_code_index(unsigned d) {
    return tables.distance_index[d <= 256 ? d - 1 : 256 + ((d - 1) >> 7)];
}

size_t match_length_bytes(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t i = 0;
    while (i < limit && a[i] == b[i]) ++i;
    return i;
}

size_t match_length(const uint8_t* a, const uint8_t* b, size_t limit) {
    static const MatchFn chosen = choose_match();
    return chosen(a, b, limit);
}

}  // namespace zlib_detail

uint32_t adler32(std::span<const uint8_t> data) { return codecs::zlib_adler32(data); }

std::vector<uint8_t> zlib_compress(std::span<const uint8_t> data) {
    using namespace zlib_detail;
    std::vector<uint8_t> out = {0x78, 0x9C};
    // Fixed codes spend at most 9 bits on a byte.
    BitWriter w(out, data.size() + data.size() / 8 + 16);
    w.put(1, 1);  // BFINAL
    w.put(1, 2);  // fixed Huffman codes
    int64_t n = int64_t(data.size());
    // Positions in 32 bits halve the two tables, from 512 to 256 KiB.
    if (n <= INT32_MAX) compress_block<int32_t>(data.data(), n, w);
    else compress_block<int64_t>(data.data(), n, w);
    const Code& end = tables.literal[256];
    w.put(end.bits, end.length);
    // The checksum bytes are appended to the output directly, so the bit writer has to be finished
    // first.
    w.finish();
    uint32_t check = adler32(data);
    // The checksum covers the uncompressed input and goes most significant byte first, unlike the
    // bits of the block.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(check >> shift));
    return out;
}

}  // namespace tarnwick
