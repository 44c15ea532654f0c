#include "tarnwick/codecs/vp8l/vp8l.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/zip/zip.h"

namespace tarnwick::codecs {

namespace {

constexpr std::string_view out_of_memory = "lossless: out of memory";

inline int64_t div_round_up(int64_t v, int bits) { return (v + (int64_t(1) << bits) - 1) >> bits; }

// A zero-filled array of n items from the scratch allocator; null when it
// cannot be had.
template <class T>
T* make(Allocator& a, int64_t n) {
    if (n < 0 || uint64_t(n) > (uint64_t(1) << 40) / sizeof(T)) return nullptr;
    const size_t bytes = size_t(n) * sizeof(T);
    void* p = a.allocate(bytes ? bytes : 1);
    if (p) std::memset(p, 0, bytes);
    return static_cast<T*>(p);
}

// Bits least significant first; past the end every byte reads as 0 while
// `consumed` keeps counting, so an over-read shows as consumed > 8 × count.
struct LosslessReader {
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
    int64_t next = 0;
    int64_t consumed = 0;
    uint64_t buffer = 0;
    uint64_t held = 0;
    std::string_view error;

    void fill() {
        if (held >= 32) return;
        if (next + 8 <= count) {
            const uint64_t take = (63 - held) >> 3;
            buffer |= (read_le64(bytes + next) & ((uint64_t(1) << (take * 8)) - 1)) << held;
            next += int64_t(take);
            held += take * 8;
        } else {
            fill_bytes();
        }
    }
    // Near the end, a byte at a time; past it, zeros.
    void fill_bytes() {
        while (held <= 56) {
            const uint64_t b = next < count ? bytes[next] : 0;
            ++next;
            buffer |= b << held;
            held += 8;
        }
    }
    // At least 56 bits held afterwards, with no branch on how many were:
    // the bits past `held` that a whole 8-byte load brings are the stream's
    // own, so a later load ORs the same values over them.
    void fill_56() {
        if (next + 8 <= count) {
            buffer |= read_le64(bytes + next) << held;
            next += int64_t((63 - held) >> 3);
            held |= 56;
        } else {
            fill_bytes();
        }
    }
    uint32_t peek(unsigned n) {
        fill();
        return peek_held(n);
    }
    // With n bits known to be held.
    uint32_t peek_held(unsigned n) const { return uint32_t(buffer & ((uint64_t(1) << n) - 1)); }
    void skip(unsigned n) {
        buffer >>= n;
        held -= n;
        consumed += n;
    }
    uint32_t read(unsigned n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool over() const { return consumed > 8 * count; }
    bool fail(std::string_view text) {
        if (error.empty()) error = text;
        return false;
    }
};

// A canonical prefix code. Table entries for codes of up to table_bits bits:
// the symbol in bits 4-15 (alphabets have at most 2,328 symbols), the length
// in bits 0-3; a zero entry means a longer code, decoded bit by bit from the
// per-length fields. The table has 2^table_bits entries, table_bits =
// min(10, longest code), so short codes cost little memory; a code of one
// symbol has table_bits 0 and its one entry has length 0.
struct LosslessCode {
    uint16_t* table = nullptr;
    unsigned table_bits = 0;
    uint16_t* sorted = nullptr;
    uint32_t first_code[16] = {};
    uint32_t first_index[16] = {};
    uint32_t count[16] = {};
};

struct LosslessGroup {
    LosslessCode codes[5];  // green/length/cache, red, blue, alpha, distance
};

constexpr uint32_t no_symbol = 0xFFFF;

// With `held` true, the caller has made sure of 15 bits in the buffer.
template <bool held = false>
inline uint32_t read_symbol(LosslessReader& r, const LosslessCode& c) {
    // A single symbol is known without reading the buffer, so it adds
    // nothing to the chain of lookups each waiting for the one before.
    if (c.table_bits == 0) return c.table[0] >> 4;
    const uint32_t e = c.table[held ? r.peek_held(c.table_bits) : r.peek(c.table_bits)];
    if (e) {
        r.skip(e & 15);
        return e >> 4;
    }
    uint32_t code = 0;
    for (int length = 1; length <= 15; ++length) {
        code = code * 2 + r.read(1);
        if (code - c.first_code[length] < c.count[length])
            return c.sorted[c.first_index[length] + code - c.first_code[length]];
    }
    return no_symbol;
}

enum class Build { Ok, Invalid, No_Memory };

Build build_prefix_code(const uint8_t* lengths, int n, Allocator& scratch, LosslessCode& c) {
    c = LosslessCode{};
    int used = 0, longest = 0, single = 0;
    uint32_t sum = 0;
    for (int s = 0; s < n; ++s) {
        const int length = lengths[s];
        if (!length) continue;
        if (length > 15) return Build::Invalid;
        ++c.count[length];
        ++used;
        single = s;
        longest = std::max(longest, length);
        sum += 1u << (15 - length);
    }
    if (used == 0) return Build::Invalid;
    if (used == 1) {
        // One used symbol decodes with no bits, whatever its length.
        c = LosslessCode{};
        c.table = make<uint16_t>(scratch, 1);
        if (!c.table) return Build::No_Memory;
        c.table[0] = uint16_t(single << 4);
        return Build::Ok;
    }
    if (sum != 32768) return Build::Invalid;
    uint32_t code = 0, index = 0;
    for (int length = 1; length <= 15; ++length) {
        c.first_code[length] = code;
        c.first_index[length] = index;
        code = (code + c.count[length]) << 1;
        index += c.count[length];
    }
    c.sorted = make<uint16_t>(scratch, used);
    c.table_bits = unsigned(std::min(longest, 10));
    c.table = make<uint16_t>(scratch, int64_t(1) << c.table_bits);
    if (!c.sorted || !c.table) return Build::No_Memory;
    uint32_t position[16];
    std::memcpy(position, c.first_index, sizeof(position));
    for (int s = 0; s < n; ++s)
        if (lengths[s]) c.sorted[position[lengths[s]]++] = uint16_t(s);
    const uint32_t size = 1u << c.table_bits;
    for (unsigned length = 1; length <= c.table_bits; ++length) {
        for (uint32_t k = 0; k < c.count[length]; ++k) {
            const uint32_t symbol = c.sorted[c.first_index[length] + k];
            const uint32_t value = c.first_code[length] + k;
            uint32_t reversed = 0;
            for (unsigned b = 0; b < length; ++b) reversed |= ((value >> b) & 1) << (length - 1 - b);
            const uint16_t entry = uint16_t(symbol << 4 | length);
            for (uint32_t i = reversed; i < size; i += 1u << length) c.table[i] = entry;
        }
    }
    return Build::Ok;
}

constexpr int max_alphabet = 256 + 24 + 2048;

bool read_prefix_code(LosslessReader& r, int alphabet, Allocator& scratch, LosslessCode& code) {
    uint8_t lengths[max_alphabet] = {};
    if (r.read(1)) {
        const int symbols = int(r.read(1)) + 1;
        const uint32_t first = r.read(r.read(1) ? 8 : 1);
        if (first >= uint32_t(alphabet)) return r.fail("lossless: simple prefix symbol out of range");
        lengths[first] = 1;
        if (symbols == 2) {
            const uint32_t second = r.read(8);
            if (second >= uint32_t(alphabet)) return r.fail("lossless: simple prefix symbol out of range");
            lengths[second] = 1;
        }
        const Build b = build_prefix_code(lengths, alphabet, scratch, code);
        if (b == Build::No_Memory) return r.fail(out_of_memory);
        return b == Build::Ok || r.fail("lossless: bad simple prefix code");
    }
    static constexpr uint8_t order[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    uint8_t code_lengths[19] = {};
    const int given = int(r.read(4)) + 4;
    for (int i = 0; i < given; ++i) code_lengths[order[i]] = uint8_t(r.read(3));
    LosslessCode lengths_code;
    Build b = build_prefix_code(code_lengths, 19, scratch, lengths_code);
    if (b == Build::No_Memory) return r.fail(out_of_memory);
    if (b != Build::Ok) return r.fail("lossless: bad code-length prefix code");

    int limit = alphabet;
    if (r.read(1)) {
        const unsigned width = 2 + 2 * r.read(3);
        limit = 2 + int(r.read(width));
        if (limit > alphabet) return r.fail("lossless: max_symbol exceeds the alphabet");
    }
    int symbol = 0;
    uint8_t previous = 8;
    while (symbol < alphabet) {
        if (limit-- == 0) break;
        if (r.over()) return r.fail("lossless: truncated code lengths");
        const uint32_t s = read_symbol(r, lengths_code);
        if (s == no_symbol) return r.fail("lossless: bad code-length symbol");
        if (s < 16) {
            lengths[symbol++] = uint8_t(s);
            if (s) previous = uint8_t(s);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (s == 16) {
            repeat = 3 + int(r.read(2));
            value = previous;
        } else if (s == 17) {
            repeat = 3 + int(r.read(3));
        } else if (s == 18) {
            repeat = 11 + int(r.read(7));
        } else {
            return r.fail("lossless: bad repeat code");
        }
        if (symbol + repeat > alphabet) return r.fail("lossless: repeat runs past the alphabet");
        std::memset(lengths + symbol, value, size_t(repeat));
        symbol += repeat;
    }
    b = build_prefix_code(lengths, alphabet, scratch, code);
    if (b == Build::No_Memory) return r.fail(out_of_memory);
    return b == Build::Ok || r.fail("lossless: incomplete prefix code");
}

// Reads `group_count` groups in stream order. Only the groups that the
// entropy image uses are kept (`dense[g]` is the kept index of group g, or
// -1); the others are read into a throwaway arena that is emptied after
// each, so memory follows the groups used, not the largest group index.
bool read_prefix_groups(LosslessReader& r, int cache_bits, int64_t group_count, const int32_t* dense,
                        int64_t kept, Allocator& scratch, LosslessGroup*& groups) {
    groups = make<LosslessGroup>(scratch, kept);
    if (!groups) return r.fail(out_of_memory);
    const int alphabets[5] = {256 + 24 + (cache_bits ? 1 << cache_bits : 0), 256, 256, 256, 40};
    ScratchArena throwaway;
    LosslessGroup unused;
    for (int64_t g = 0; g < group_count; ++g) {
        const int32_t slot = dense ? dense[g] : int32_t(g);
        LosslessGroup& group = slot >= 0 ? groups[slot] : unused;
        Allocator& memory = slot >= 0 ? scratch : static_cast<Allocator&>(throwaway);
        for (int k = 0; k < 5; ++k)
            if (!read_prefix_code(r, alphabets[k], memory, group.codes[k])) return false;
        if (r.over()) return r.fail("lossless: truncated prefix codes");
        if (slot < 0) throwaway.reset();
    }
    return true;
}

// The standard's neighbourhood of the first 120 distance codes, as (dx, dy).
constexpr int8_t distance_map[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7}};

inline uint32_t prefix_value(LosslessReader& r, uint32_t prefix) {
    if (prefix < 4) return prefix + 1;
    const unsigned extra = (prefix - 2) >> 1;
    return ((2 + (prefix & 1)) << extra) + r.read(extra) + 1;
}

inline uint32_t cache_slot(uint32_t argb, int bits) { return (argb * 0x1E35A7BDu) >> (32 - bits); }

// Where decoded pixels go: the whole picture (ring_rows = height), or a ring
// of ring_rows whole rows, each handed to `done` once complete and before
// the ring writes over it, with the bytes the reader has taken for good
// (from its start, no more than it holds). `row` gives false when the
// decode is to stop.
struct RowSink {
    bool (*row)(void* self, int64_t y, const uint32_t* coded, int64_t bytes_read) = nullptr;
    void* self = nullptr;
};

struct Pixels {
    uint32_t* data;
    int64_t width;
    int64_t height;
    int64_t ring_rows;
    RowSink done;
};

// The farthest a backward reference reaches (the largest distance code, 2^20,
// less the 120 neighbourhood codes; a neighbourhood code reaches at most 7
// rows and 8 pixels, less than that for any width the format allows) and the
// longest copy.
constexpr int64_t farthest_reference = (int64_t(1) << 20) - 120;
constexpr int64_t longest_copy = 4096;

// The rows a ring needs so that no reference reads a row written over and no
// copy writes over a row not yet handed out: the reach in rows, the rows a
// copy can span, and the rows in progress at either end; `lag` more when
// the rows are taken that many rows behind the decode.
int64_t ring_rows_for(int64_t width, int64_t height, int64_t lag) {
    return std::min(height, (farthest_reference + longest_copy + width - 1) / width + 3 + lag);
}

bool decode_pixels(LosslessReader& reader, Pixels px, int cache_bits, uint32_t* cache, const LosslessGroup* groups,
                   const uint32_t* entropy, int prefix_bits, int64_t entropy_width) {
    // The reader works in a local copy, given back on the way out: the row
    // callback is a call the compiler cannot see into, so the caller's
    // reader would be kept in memory and stored at every bit taken.
    LosslessReader r = reader;
    const auto leave = [&](bool ok) {
        reader = r;
        return ok;
    };
    const int64_t total = px.width * px.height;
    const int64_t ring = px.width * px.ring_rows;
    const bool by_block = entropy != nullptr;
    const int64_t mask = (int64_t(1) << prefix_bits) - 1;
    const uint32_t cache_size = cache_bits ? 1u << cache_bits : 0;
    auto group_at = [&](int64_t x, int64_t y) {
        return &groups[entropy[(y >> prefix_bits) * entropy_width + (x >> prefix_bits)]];
    };
    const LosslessGroup* g = groups;
    int64_t i = 0, x = 0, y = 0;
    int64_t at = 0;      // i's word in the ring
    int64_t handed = 0;  // rows handed to `done`
    uint32_t* out = px.data;
    while (i < total) {
        if (r.over()) return leave(r.fail("lossless: truncated image data"));
        if (by_block && (x & mask) == 0) g = group_at(x, y);
        // Green, red and blue take at most 45 bits: one fill serves them.
        r.fill_56();
        const uint32_t green = read_symbol<true>(r, g->codes[0]);
        if (green < 256) {
            const uint32_t red = read_symbol<true>(r, g->codes[1]);
            const uint32_t blue = read_symbol<true>(r, g->codes[2]);
            const uint32_t alpha = read_symbol(r, g->codes[3]);
            const uint32_t argb = alpha << 24 | red << 16 | green << 8 | blue;
            out[at] = argb;
            ++i;
            if (++at == ring) at = 0;
            if (cache) cache[cache_slot(argb, cache_bits)] = argb;
            if (++x == px.width) {
                x = 0;
                ++y;
            }
        } else if (green < 280) {
            const int64_t length = prefix_value(r, green - 256);
            const uint32_t symbol = read_symbol(r, g->codes[4]);
            if (symbol == no_symbol) return leave(r.fail("lossless: backward reference out of range"));
            const uint32_t d = prefix_value(r, symbol);
            int64_t distance;
            if (d > 120) {
                distance = int64_t(d) - 120;
            } else {
                distance = distance_map[d - 1][0] + int64_t(distance_map[d - 1][1]) * px.width;
                if (distance < 1) distance = 1;
            }
            if (distance > i || length > total - i) return leave(r.fail("lossless: backward reference out of range"));
            int64_t from = at - distance;
            if (from < 0) from += ring;
            for (int64_t k = 0; k < length; ++k) {
                out[at] = out[from];
                if (cache) cache[cache_slot(out[at], cache_bits)] = out[at];
                if (++at == ring) at = 0;
                if (++from == ring) from = 0;
            }
            i += length;
            x += length;
            if (x >= px.width) {
                y += x / px.width;
                x %= px.width;
            }
            if (by_block && i < total && (x & mask) != 0) g = group_at(x, y);
        } else {
            const uint32_t index = green - 280;
            if (index >= cache_size) return leave(r.fail("lossless: truncated image data"));
            out[at] = cache[index];
            ++i;
            if (++at == ring) at = 0;
            if (++x == px.width) {
                x = 0;
                ++y;
            }
        }
        if (px.done.row)
            for (; handed < y; ++handed)
                if (!px.done.row(px.done.self, handed, out + (handed % px.ring_rows) * px.width,
                                 std::min(r.consumed >> 3, r.count)))
                    return leave(false);
    }
    if (r.over()) return leave(r.fail("lossless: truncated image data"));
    return leave(true);
}

struct LosslessTransform {
    int type = 0;
    int size_bits = 0;
    int64_t width_after = 0;
    int64_t width_before = 0;
    int64_t blocks_per_row = 0;
    uint32_t* data = nullptr;
};

inline uint32_t add_pixels(uint32_t a, uint32_t b) {
    return (((a & 0xFF00FF00u) + (b & 0xFF00FF00u)) & 0xFF00FF00u) |
           (((a & 0x00FF00FFu) + (b & 0x00FF00FFu)) & 0x00FF00FFu);
}
inline uint32_t average2(uint32_t a, uint32_t b) { return (((a ^ b) & 0xFEFEFEFEu) >> 1) + (a & b); }
inline int channel(uint32_t p, int shift) { return int((p >> shift) & 0xFF); }
inline uint32_t clamp255(int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); }

inline uint32_t select(uint32_t l, uint32_t t, uint32_t tl) {
    int to_l = 0, to_t = 0;
    for (int s = 0; s < 32; s += 8) {
        to_l += std::abs(channel(t, s) - channel(tl, s));
        to_t += std::abs(channel(l, s) - channel(tl, s));
    }
    return to_l < to_t ? l : t;
}
inline uint32_t clamp_add_subtract_full(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t v = 0;
    for (int s = 0; s < 32; s += 8) v |= clamp255(channel(a, s) + channel(b, s) - channel(c, s)) << s;
    return v;
}
inline uint32_t clamp_add_subtract_half(uint32_t a, uint32_t b) {
    uint32_t v = 0;
    for (int s = 0; s < 32; s += 8) v |= clamp255(channel(a, s) + (channel(a, s) - channel(b, s)) / 2) << s;
    return v;
}

inline uint32_t predict(int mode, uint32_t l, uint32_t t, uint32_t tr, uint32_t tl) {
    switch (mode) {
    case 0: return 0xFF000000u;
    case 1: return l;
    case 2: return t;
    case 3: return tr;
    case 4: return tl;
    case 5: return average2(average2(l, tr), t);
    case 6: return average2(l, tl);
    case 7: return average2(l, t);
    case 8: return average2(tl, t);
    case 9: return average2(t, tr);
    case 10: return average2(average2(l, tl), average2(t, tr));
    case 11: return select(l, t, tl);
    case 12: return clamp_add_subtract_full(l, t, tl);
    default: return clamp_add_subtract_half(average2(l, t), tl);
    }
}

template <int Mode>
void predict_run(uint32_t* row, const uint32_t* above, int64_t from, int64_t to) {
    for (int64_t x = from; x < to; ++x)
        row[x] = add_pixels(row[x], predict(Mode, row[x - 1], above[x], above[x + 1], above[x - 1]));
}

#if defined(__SSE2__)
// The bytewise averages rounded down: the rounded-up average less the odd
// bit of each pair's difference.
inline __m128i average2_bytes(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Mode 10 with each pixel in a vector register: the averages of the row
// above go four at a time, and the chain through the left pixel is shorter
// in byte lanes than in masked words.
template <>
void predict_run<10>(uint32_t* row, const uint32_t* above, int64_t from, int64_t to) {
    auto word = [](uint32_t v) { return _mm_cvtsi32_si128(int(v)); };
    __m128i left = word(row[from - 1]);
    int64_t x = from;
    for (; x + 4 <= to; x += 4) {
        const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
        const __m128i top_right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x + 1));
        const __m128i top_left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x - 1));
        __m128i upper = average2_bytes(top, top_right);
        __m128i corner = top_left;
        for (int k = 0; k < 4; ++k) {
            left = _mm_add_epi8(word(row[x + k]), average2_bytes(average2_bytes(left, corner), upper));
            row[x + k] = uint32_t(_mm_cvtsi128_si32(left));
            upper = _mm_srli_si128(upper, 4);
            corner = _mm_srli_si128(corner, 4);
        }
    }
    for (; x < to; ++x)
        row[x] = add_pixels(row[x], predict(10, row[x - 1], above[x], above[x + 1], above[x - 1]));
}
#endif

using RunFn = void (*)(uint32_t*, const uint32_t*, int64_t, int64_t);
constexpr RunFn predictors[14] = {predict_run<0>, predict_run<1>,  predict_run<2>,  predict_run<3>, predict_run<4>,
                                  predict_run<5>, predict_run<6>,  predict_run<7>,  predict_run<8>, predict_run<9>,
                                  predict_run<10>, predict_run<11>, predict_run<12>, predict_run<13>};

// The first predictor mode above 13 among the blocks the predictor reads
// (rows 1 on, columns 1 on), so that a row-at-a-time decode refuses the
// picture before its first row.
bool predictor_modes_valid(const LosslessTransform& t, int64_t height) {
    if (height < 2 || t.width_before < 2) return true;
    for (int64_t by = 1 >> t.size_bits; by <= (height - 1) >> t.size_bits; ++by)
        for (int64_t bx = 1 >> t.size_bits; bx <= (t.width_before - 1) >> t.size_bits; ++bx)
            if (((t.data[by * t.blocks_per_row + bx] >> 8) & 0xFF) >= 14) return false;
    return true;
}

// One row of one transform, from `in` to `out` (t.width_before words; the
// same row for all but colour indexing, which widens it); `above` is the
// predictor's previous output row, with one word of room past its end.
void transform_row(const LosslessTransform& t, int64_t y, const uint32_t* in, uint32_t* out, uint32_t* above) {
    const int64_t width = t.width_before;
    if (t.type == 0) {
        if (out != in) std::memcpy(out, in, size_t(width) * 4);
        if (y == 0) {
            out[0] += 0xFF000000u;
            for (int64_t x = 1; x < width; ++x) out[x] = add_pixels(out[x], out[x - 1]);
            return;
        }
        out[0] = add_pixels(out[0], above[0]);
        // The top-right pixel of the last column is the first of this row,
        // as in the whole picture's memory.
        above[width] = out[0];
        const int64_t block = int64_t(1) << t.size_bits;
        const uint32_t* modes = t.data + (y >> t.size_bits) * t.blocks_per_row;
        for (int64_t x = 1; x < width;) {
            const int64_t end = std::min(width, ((x >> t.size_bits) + 1) * block);
            predictors[(modes[x >> t.size_bits] >> 8) & 0xFF](out, above, x, end);
            x = end;
        }
        return;
    }
    if (t.type == 1) {
        const uint32_t* elements = t.data + (y >> t.size_bits) * t.blocks_per_row;
        int64_t x = 0;
#if defined(__SSE2__)
        // Four pixels at a time, all in one block (blocks are at least four
        // wide). Only the low 16 bits of each lane are meaningful: the
        // products of two signed bytes fit them, and only the sums' low
        // bytes are kept.
        const __m128i byte = _mm_set1_epi32(0xFF), keep = _mm_set1_epi32(int(0xFF00FF00u));
        for (; x + 4 <= width; x += 4) {
            const uint32_t e = elements[x >> t.size_bits];
            const __m128i green_to_red = _mm_set1_epi16(int8_t(e)), green_to_blue = _mm_set1_epi16(int8_t(e >> 8)),
                          red_to_blue = _mm_set1_epi16(int8_t(e >> 16));
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i green = _mm_srai_epi16(p, 8);  // the signed green byte, in the low half
            const __m128i red = _mm_and_si128(
                _mm_add_epi16(_mm_srli_epi32(p, 16), _mm_srai_epi16(_mm_mullo_epi16(green_to_red, green), 5)), byte);
            const __m128i signed_red = _mm_srai_epi16(_mm_slli_epi16(red, 8), 8);
            const __m128i blue =
                _mm_and_si128(_mm_add_epi16(_mm_add_epi16(p, _mm_srai_epi16(_mm_mullo_epi16(green_to_blue, green), 5)),
                                            _mm_srai_epi16(_mm_mullo_epi16(red_to_blue, signed_red), 5)),
                              byte);
            const __m128i out4 = _mm_or_si128(_mm_and_si128(p, keep), _mm_or_si128(_mm_slli_epi32(red, 16), blue));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), out4);
        }
#endif
        for (; x < width; ++x) {
            const uint32_t e = elements[x >> t.size_bits];
            const int green_to_red = int8_t(e), green_to_blue = int8_t(e >> 8), red_to_blue = int8_t(e >> 16);
            const uint32_t p = in[x];
            const int green = int8_t(p >> 8);
            uint32_t red = (p >> 16) & 0xFF, blue = p & 0xFF;
            red = (red + uint32_t((green_to_red * green) >> 5)) & 0xFF;
            blue = (blue + uint32_t((green_to_blue * green) >> 5)) & 0xFF;
            blue = (blue + uint32_t((red_to_blue * int(int8_t(red))) >> 5)) & 0xFF;
            out[x] = (p & 0xFF00FF00u) | red << 16 | blue;
        }
        return;
    }
    if (t.type == 2) {
        int64_t x = 0;
#if defined(__SSE2__)
        const __m128i byte = _mm_set1_epi32(0xFF), red_and_blue = _mm_set1_epi32(0x00FF00FF),
                      keep = _mm_set1_epi32(int(0xFF00FF00u));
        for (; x + 4 <= width; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
            const __m128i green = _mm_and_si128(_mm_srli_epi32(p, 8), byte);
            const __m128i sum =
                _mm_add_epi32(_mm_and_si128(p, red_and_blue), _mm_or_si128(green, _mm_slli_epi32(green, 16)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                             _mm_or_si128(_mm_and_si128(p, keep), _mm_and_si128(sum, red_and_blue)));
        }
#endif
        for (; x < width; ++x) {
            const uint32_t p = in[x];
            const uint32_t green = (p >> 8) & 0xFF;
            const uint32_t red_blue = (p & 0x00FF00FFu) + (green << 16 | green);
            out[x] = (p & 0xFF00FF00u) | (red_blue & 0x00FF00FFu);
        }
        return;
    }
    const int e = t.size_bits;
    const unsigned k = 8u >> e;
    const uint32_t index_mask = (1u << k) - 1;
    const int64_t sub_mask = (int64_t(1) << e) - 1;
    uint32_t bits = 0;
    for (int64_t x = 0; x < width; ++x) {
        if ((x & sub_mask) == 0) bits = (in[x >> e] >> 8) & 0xFF;
        out[x] = t.data[(bits >> (k * unsigned(x & sub_mask))) & index_mask];
    }
}

// A transform over the whole picture: in place, or into a new picture for
// colour indexing.
bool apply_transform(LosslessReader& r, const LosslessTransform& t, int64_t height, Allocator& scratch,
                     uint32_t*& pixels) {
    const int64_t width = t.width_before;
    if (t.type == 0 && !predictor_modes_valid(t, height)) return r.fail("lossless: unknown predictor mode");
    uint32_t* target = pixels;
    if (t.type == 3) {
        target = make<uint32_t>(scratch, width * height);
        if (!target) return r.fail(out_of_memory);
    }
    for (int64_t y = 0; y < height; ++y)
        transform_row(t, y, pixels + y * t.width_after, target + y * width, y ? target + (y - 1) * width : nullptr);
    pixels = target;
    return true;
}

// The main image a row at a time: once its transforms are read, each coded
// row runs through them (in the reverse of the order they were read) into
// two rows of each transform's output (this row and the one above, for the
// predictor; each with a word of room past its end), and the finished row
// goes to the caller.
struct RowStage {
    LosslessRowFn fn = nullptr;
    void* user = nullptr;
    int64_t width = 0;
    LosslessProgressFn progress = nullptr;  // may be null
    int64_t reader_at = 0;                  // where the reader starts in the payload
    LosslessTransform t[4];
    int count = 0;
    uint32_t* rows[4][2] = {};
    bool modes_valid = true;

    bool begin(LosslessReader& r, const LosslessTransform* transforms, int held, int64_t height, Allocator& scratch) {
        std::copy(transforms, transforms + held, t);
        count = held;
        for (int k = 0; k < count; ++k) {
            // An unknown predictor mode is the transform's failure, told after
            // the pixels decode as in the whole decode; no row goes out.
            if (t[k].type == 0 && !predictor_modes_valid(t[k], height)) modes_valid = false;
            for (uint32_t*& buffer : rows[k]) {
                buffer = make<uint32_t>(scratch, t[k].width_before + 1);
                if (!buffer) return r.fail(out_of_memory);
            }
        }
        return true;
    }
    static bool row(void* self, int64_t y, const uint32_t* coded, int64_t bytes_read) {
        RowStage& s = *static_cast<RowStage*>(self);
        if (!s.modes_valid) return true;
        const uint32_t* in = coded;
        for (int k = s.count - 1; k >= 0; --k) {
            uint32_t* out = s.rows[k][y & 1];
            transform_row(s.t[k], y, in, out, s.rows[k][(y + 1) & 1]);
            in = out;
        }
        s.fn(s.user, y, in, s.width);
        if (s.progress) s.progress(s.user, s.reader_at + bytes_read);
        return true;
    }
};

// A large main image's entropy decode runs on a thread of its own, up to
// `behind_rows` rows ahead of the calling thread, which takes each finished
// row through the transforms and out to the caller: the two halves cost
// about the same, and the caller's callbacks stay on its own thread. The
// ring holds `behind_rows` rows more than a decode on one thread needs, so
// the decode never writes over a row not yet taken. The calling thread,
// the faster one, sleeps until `batch_rows` more rows are ready: a sleep
// and a wake cost far more than a row under some systems' thread libraries
// (wine's among them), so they come once a batch, not once a row.
constexpr int64_t behind_rows = 32;
constexpr int64_t batch_rows = 16;

// Smaller images are not worth a thread.
bool decode_behind_worth(int64_t width, int64_t height) {
    return width * height >= (int64_t(1) << 16) && std::thread::hardware_concurrency() > 1;
}

// The rows between the two threads. The counts are read without the lock;
// a thread that must wait says what it waits for (`*_wants`, under the
// lock) and sleeps, and the other takes the lock to wake it only when that
// is reached. The counts and the wants are sequentially consistent, so of a
// count's store and a want's store each thread sees at least the other's.
struct RowHandoff {
    std::mutex mutex;
    std::condition_variable decoded_more, taken_more;
    std::atomic<int64_t> decoded{0};       // rows the entropy decode has finished
    std::atomic<int64_t> taken{0};         // rows the calling thread is done with
    std::atomic<int64_t> taker_wants{0};   // while it sleeps: the rows it waits for
    std::atomic<int64_t> decoder_wants{0}; // while it sleeps: the rows taken it waits for
    bool ended = false;                    // the entropy decode has returned (under the lock)
    std::atomic<bool> stop{false};         // the calling thread gave up
    int64_t* bytes_read = nullptr;         // the reader's bytes at the end of each ring row
    int64_t ring_rows = 0;
    int64_t height = 0;

    // The entropy decode's row sink (on its thread).
    static bool row(void* self, int64_t y, const uint32_t*, int64_t bytes_read) {
        RowHandoff& h = *static_cast<RowHandoff*>(self);
        h.bytes_read[y % h.ring_rows] = bytes_read;
        h.decoded.store(y + 1);
        const int64_t wants = h.taker_wants.load();
        if (wants && y + 1 >= wants) {
            const std::lock_guard lock(h.mutex);
            h.decoded_more.notify_one();
        }
        const int64_t needed = y + 1 - behind_rows;
        if (h.taken.load() < needed && !h.stop.load()) {
            std::unique_lock lock(h.mutex);
            h.decoder_wants.store(needed);
            while (h.taken.load() < needed && !h.stop.load()) h.taken_more.wait(lock);
            h.decoder_wants.store(0);
        }
        return !h.stop.load();
    }
    void end() {
        const std::lock_guard lock(mutex);
        ended = true;
        decoded_more.notify_one();
    }
    // The rows decoded so far, once a batch more than `taken` are, or all
    // the image's rows, or the decode has ended (on the calling thread).
    int64_t wait_decoded(int64_t from) {
        const int64_t wants = std::min(height, from + batch_rows);
        int64_t ready = decoded.load(std::memory_order_acquire);
        if (ready >= wants) return ready;
        std::unique_lock lock(mutex);
        taker_wants.store(wants);
        while ((ready = decoded.load()) < wants && !ended) decoded_more.wait(lock);
        taker_wants.store(0);
        return decoded.load();
    }
    void take(int64_t rows) {
        taken.store(rows);
        const int64_t wants = decoder_wants.load();
        if (wants && rows >= wants) {
            const std::lock_guard lock(mutex);
            taken_more.notify_one();
        }
    }
    void give_up() {
        const std::lock_guard lock(mutex);
        stop.store(true);
        taken_more.notify_one();
    }
};

// Runs `decode(reader, sink)` (decode_pixels over `pixels`, a ring of
// `ring_rows` rows of `width` words, `height` rows in all) on a thread of
// its own and hands its rows to `stage` here. False with `answered` false
// when no thread could be had: nothing was decoded, and the decode is the
// caller's to run.
template <class Decode>
bool decode_behind(LosslessReader& r, RowStage& stage, const uint32_t* pixels, int64_t width, int64_t height,
                   int64_t ring_rows, Allocator& scratch, Decode decode, bool& answered) {
    answered = true;
    RowHandoff h;
    h.ring_rows = ring_rows;
    h.height = height;
    h.bytes_read = make<int64_t>(scratch, ring_rows);
    if (!h.bytes_read) return r.fail(out_of_memory);
    LosslessReader reader = r;
    bool decoded = false;
    {
        std::thread decoder;
        try {
            decoder = std::thread([&] {
                decoded = decode(reader, RowSink{RowHandoff::row, &h});
                h.end();
            });
        } catch (const std::system_error&) {
            answered = false;
            return false;
        }
        // Joined on every way out, a callback's exception too.
        struct Join {
            RowHandoff& h;
            std::thread& t;
            ~Join() {
                h.give_up();
                t.join();
            }
        } join{h, decoder};
        for (int64_t y = 0;;) {
            const int64_t ready = h.wait_decoded(y);
            if (ready == y) break;
            for (; y < ready; ++y) {
                const int64_t slot = y % ring_rows;
                RowStage::row(&stage, y, pixels + slot * width, h.bytes_read[slot]);
                h.take(y + 1);
            }
        }
    }
    r = reader;
    return decoded;
}

// An image stream: whole into `out`, or with a row stage (the main image
// only) a row at a time through a ring of rows, `out` left null.
bool decode_image_stream(LosslessReader& r, int64_t width, int64_t height, bool main, Allocator& scratch,
                         uint32_t*& out, RowStage* stage = nullptr) {
    out = nullptr;
    if (width <= 0 || height <= 0) return r.fail("lossless: zero-sized image stream");
    if (width * height > lossless_max_pixels) return r.fail("lossless: image stream too large");
    LosslessTransform transforms[4];
    int held = 0;
    bool seen[4] = {};
    int64_t stream_width = width;
    while (main && r.read(1)) {
        if (held == 4) return r.fail("lossless: too many transforms");
        LosslessTransform& t = transforms[held];
        t.type = int(r.read(2));
        t.width_before = stream_width;
        if (t.type == 0 || t.type == 1) {
            t.size_bits = int(r.read(3)) + 2;
            t.blocks_per_row = div_round_up(stream_width, t.size_bits);
            if (!decode_image_stream(r, t.blocks_per_row, div_round_up(height, t.size_bits), false, scratch, t.data))
                return false;
        } else if (t.type == 3) {
            const int colours = int(r.read(8)) + 1;
            uint32_t* given = nullptr;
            if (!decode_image_stream(r, colours, 1, false, scratch, given)) return false;
            for (int i = 1; i < colours; ++i) given[i] = add_pixels(given[i], given[i - 1]);
            t.size_bits = colours <= 2 ? 3 : colours <= 4 ? 2 : colours <= 16 ? 1 : 0;
            // Indices past the given colours read as transparent black.
            t.data = make<uint32_t>(scratch, int64_t(1) << (8 >> t.size_bits));
            if (!t.data) return r.fail(out_of_memory);
            std::memcpy(t.data, given, size_t(colours) * 4);
            stream_width = div_round_up(stream_width, t.size_bits);
        }
        t.width_after = stream_width;
        if (seen[t.type]) return r.fail("lossless: a transform is repeated");
        seen[t.type] = true;
        ++held;
    }

    int cache_bits = 0;
    if (r.read(1)) {
        cache_bits = int(r.read(4));
        if (cache_bits < 1 || cache_bits > 11) return r.fail("lossless: colour cache size out of range");
    }

    uint32_t* entropy = nullptr;
    int prefix_bits = 0;
    int64_t entropy_width = 0;
    int64_t group_count = 1, kept = 1;
    int32_t* dense = nullptr;
    if (main && r.read(1)) {
        prefix_bits = int(r.read(3)) + 2;
        entropy_width = div_round_up(stream_width, prefix_bits);
        const int64_t entropy_height = div_round_up(height, prefix_bits);
        if (!decode_image_stream(r, entropy_width, entropy_height, false, scratch, entropy)) return false;
        // Group indices are 16 bits; the stream holds codes for every index
        // up to the largest, but only the ones in use are kept.
        dense = make<int32_t>(scratch, 65536);
        if (!dense) return r.fail(out_of_memory);
        std::fill(dense, dense + 65536, -1);
        kept = 0;
        group_count = 0;
        const int64_t n = entropy_width * entropy_height;
        for (int64_t i = 0; i < n; ++i) {
            const uint32_t g = (entropy[i] >> 8) & 0xFFFF;
            if (dense[g] < 0) dense[g] = int32_t(kept++);
            group_count = std::max(group_count, int64_t(g) + 1);
            entropy[i] = uint32_t(dense[g]);
        }
    }
    LosslessGroup* groups = nullptr;
    if (!read_prefix_groups(r, cache_bits, group_count, dense, kept, scratch, groups)) return false;

    if (stage && !stage->begin(r, transforms, held, height, scratch)) return false;
    const bool behind = stage && decode_behind_worth(stream_width, height);
    const int64_t ring_rows = stage ? ring_rows_for(stream_width, height, behind ? behind_rows : 0) : height;
    uint32_t* pixels = make<uint32_t>(scratch, stream_width * ring_rows);
    uint32_t* cache = cache_bits ? make<uint32_t>(scratch, int64_t(1) << cache_bits) : nullptr;
    if (!pixels || (cache_bits && !cache)) return r.fail(out_of_memory);
    const auto decode = [&](LosslessReader& reader, RowSink done) {
        return decode_pixels(reader, {pixels, stream_width, height, ring_rows, done}, cache_bits, cache, groups,
                             entropy, prefix_bits, entropy_width);
    };
    bool answered = false;
    if (behind &&
        !decode_behind(r, *stage, pixels, stream_width, height, ring_rows, scratch, decode, answered) && answered)
        return false;
    if (!answered && !decode(r, stage ? RowSink{RowStage::row, stage} : RowSink{})) return false;
    if (stage) return stage->modes_valid || r.fail("lossless: unknown predictor mode");
    for (int k = held - 1; k >= 0; --k)
        if (!apply_transform(r, transforms[k], height, scratch, pixels)) return false;
    out = pixels;
    return true;
}

}  // namespace

std::string_view read_lossless_header(std::span<const uint8_t> bytes, int64_t& width, int64_t& height) {
    if (bytes.size() < 5) return "lossless: truncated header";
    if (bytes[0] != 0x2F) return "lossless: bad signature";
    const uint32_t header = uint32_t(bytes[1]) | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]) << 16 |
                            uint32_t(bytes[4]) << 24;
    if (header >> 29) return "lossless: unsupported version";
    width = (header & 0x3FFF) + 1;
    height = ((header >> 14) & 0x3FFF) + 1;
    return {};
}

namespace {

// The head of a "VP8L" payload read, and the reader set on the image stream
// that follows it.
std::string_view open_main_stream(std::span<const uint8_t> bytes, int64_t max_pixels, LosslessReader& r,
                                  int64_t& width, int64_t& height) {
    // The library's callers count a payload without one byte of image
    // stream as truncated.
    if (bytes.size() < 6) return "lossless: truncated header";
    const std::string_view header_error = read_lossless_header(bytes, width, height);
    if (!header_error.empty()) return header_error;
    r.bytes = bytes.data() + 1;
    r.count = int64_t(bytes.size()) - 1;
    r.read(32);  // the header read above
    if (width * height > std::min(max_pixels, lossless_max_pixels)) return "lossless: image stream too large";
    return {};
}

}  // namespace

std::string_view decode_lossless(std::span<const uint8_t> bytes, Allocator& out, Allocator& scratch,
                                 int64_t max_pixels, LosslessImage& image) {
    image = LosslessImage{};
    LosslessReader r;
    int64_t width = 0, height = 0;
    if (const std::string_view e = open_main_stream(bytes, max_pixels, r, width, height); !e.empty()) return e;
    uint32_t* pixels = nullptr;
    if (!decode_image_stream(r, width, height, true, scratch, pixels)) return r.error;
    void* result = out.allocate(size_t(width * height) * 4);
    if (!result) return out_of_memory;
    std::memcpy(result, pixels, size_t(width * height) * 4);
    image = {width, height, static_cast<uint32_t*>(result)};
    return {};
}

std::string_view decode_lossless_rows(std::span<const uint8_t> bytes, Allocator& scratch, int64_t max_pixels,
                                      LosslessRowFn row, void* user, LosslessProgressFn progress) {
    LosslessReader r;
    int64_t width = 0, height = 0;
    if (const std::string_view e = open_main_stream(bytes, max_pixels, r, width, height); !e.empty()) return e;
    RowStage stage;
    stage.fn = row, stage.user = user, stage.width = width;
    stage.progress = progress, stage.reader_at = r.bytes - bytes.data();
    uint32_t* pixels = nullptr;
    if (!decode_image_stream(r, width, height, true, scratch, pixels, &stage)) return r.error;
    return {};
}

std::string_view decode_lossless_alpha(std::span<const uint8_t> bytes, int64_t width, int64_t height,
                                       Allocator& scratch, uint8_t* alpha) {
    LosslessReader r;
    r.bytes = bytes.data();
    r.count = int64_t(bytes.size());
    uint32_t* pixels = nullptr;
    if (!decode_image_stream(r, width, height, true, scratch, pixels)) return r.error;
    const int64_t n = width * height;
    for (int64_t i = 0; i < n; ++i) alpha[i] = uint8_t(pixels[i] >> 8);
    return {};
}

std::string_view find_lossless_chunk(std::span<const uint8_t> file, std::span<const uint8_t>& chunk) {
    chunk = {};
    const uint8_t* d = file.data();
    const size_t n = file.size();
    if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WEBP", 4) != 0)
        return "webp: not a RIFF WebP file";
    if (n < 20) return "webp: no lossless image in the file";
    size_t pos = 12;
    while (n - pos >= 8) {
        const uint8_t* h = d + pos;
        const uint64_t size = uint64_t(h[4]) | uint64_t(h[5]) << 8 | uint64_t(h[6]) << 16 | uint64_t(h[7]) << 24;
        if (size > n - pos - 8) return "webp: a chunk runs past the file";
        if (std::memcmp(h, "VP8L", 4) == 0) {
            chunk = {h + 8, size_t(size)};
            return {};
        }
        if (std::memcmp(h, "VP8 ", 4) == 0) return "webp: lossy images do not hold exact values";
        const uint64_t step = 8 + size + (size & 1);
        if (step > n - pos) break;
        pos += size_t(step);
    }
    return "webp: no lossless image in the file";
}

std::string_view read_archive_webp(std::span<const uint8_t> archive, std::string_view name,
                                   Allocator& scratch, int64_t max_pixels, LosslessImage& image) {
    image = LosslessImage{};
    std::span<const uint8_t> file;
    if (!zip_entry(archive, name, scratch, file)) return "sog: an image is missing from the archive";
    std::span<const uint8_t> chunk;
    std::string_view error = find_lossless_chunk(file, chunk);
    if (!error.empty()) return error;
    return decode_lossless(chunk, scratch, scratch, max_pixels, image);
}

}  // namespace tarnwick::codecs
