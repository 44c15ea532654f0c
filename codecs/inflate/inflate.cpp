#include "tarnwick/codecs/inflate/inflate.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "base/cpu.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::codecs {

InflateResult build_table(std::span<const uint8_t> lengths, HuffmanTable& t, uint32_t* derived,
                          const uint32_t* info, unsigned table_bits = 11);

namespace {

// Length symbols 257..285 and distance symbols 0..29: base | extra bits << 16.
constexpr uint32_t length_codes[29] = {
    3,  4,  5,  6,  7,  8,  9,  10, 11 | 1 << 16, 13 | 1 << 16, 15 | 1 << 16, 17 | 1 << 16,
    19 | 2 << 16, 23 | 2 << 16, 27 | 2 << 16, 31 | 2 << 16, 35 | 3 << 16, 43 | 3 << 16,
    51 | 3 << 16, 59 | 3 << 16, 67 | 4 << 16, 83 | 4 << 16, 99 | 4 << 16, 115 | 4 << 16,
    131 | 5 << 16, 163 | 5 << 16, 195 | 5 << 16, 227 | 5 << 16, 258};
constexpr uint32_t distance_codes[30] = {
    1,  2,  3,  4,  5 | 1 << 16, 7 | 1 << 16, 9 | 2 << 16, 13 | 2 << 16, 17 | 3 << 16,
    25 | 3 << 16, 33 | 4 << 16, 49 | 4 << 16, 65 | 5 << 16, 97 | 5 << 16, 129 | 6 << 16,
    193 | 6 << 16, 257 | 7 << 16, 385 | 7 << 16, 513 | 8 << 16, 769 | 8 << 16,
    1025 | 9 << 16, 1537 | 9 << 16, 2049 | 10 << 16, 3073 | 10 << 16, 4097 | 11 << 16,
    6145 | 11 << 16, 8193 | 12 << 16, 12289 | 12 << 16, 16385 | 13 << 16, 24577 | 13 << 16};
constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5,
                                           11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned fast_bits = 11;
constexpr uint32_t fast_size = 1u << fast_bits;
// The distance table is indexed by 10 bits: at 4 KiB rather than 8 it leaves
// more of the first-level cache to the literal/length table and the window.
// Distance codes longer than that are the ones encoders give to rare
// distances; the one-symbol path decodes them.
constexpr unsigned distance_bits = 10;
constexpr uint32_t distance_size = 1u << distance_bits;
// The code-length code's lengths are 3-bit fields, so its codes are at most
// 7 bits long and a table of 128 entries holds them all: a dynamic block
// then fills 128 entries for it rather than 2048.
constexpr unsigned code_length_bits = 7;

// Every table of one call, taken from the scratch allocator once.
struct Workspace {
    uint16_t literal_symbols[288];
    uint16_t distance_symbols[32];
    uint16_t length_symbols[19];
    uint8_t lengths[288 + 32];
    uint32_t length_fast[1u << code_length_bits];
    // The two block tables, in the fast loop's form (see literal_info).
    uint32_t literal_entries[fast_size];
    uint32_t distance_entries[distance_size];
    // The tables hold the fixed codes, built by the last fixed block and not
    // overwritten since: a stream of empty fixed blocks (10 bits each) would
    // otherwise rebuild 16,000 table entries for every 10 bits of input.
    bool fixed_ready;
};
// The fast loop reaches the distance table from the literal/length table's
// base, which spares it a register.
static_assert(offsetof(Workspace, distance_entries) ==
              offsetof(Workspace, literal_entries) + sizeof(Workspace::literal_entries));

// Entry kinds of the fast loop's tables, in bits 8-15 of an entry; a length
// or distance entry holds its code's length there instead (1 to 15). Every
// kind that is neither a literal nor a length or distance has bit 6 set, so
// that one test sends the end code, a bad or missing code and the first bits
// of a longer code off the common path.
constexpr uint32_t kind_literal = 0x80, kind_end = 0x40, kind_invalid = 0x41, kind_long = 0x42;
constexpr uint32_t exceptional = 0x40 << 8;

// The fast loop's tables carry, per index (11 bits for literal/length codes,
// 10 for distances), what the loop needs in one load: the bit count in bits
// 0-7 (the code length, plus the extra bits of a length or distance code; 0
// for no code or a longer one), the kind in bits 8-15 (for a length or
// distance, the code's own length, where its extra bits start), and the
// literal or the length or distance base in bits 16-31. Decoding then never
// looks up the symbol's base separately, which shortens the chain from one
// code to the next. Where a length or distance code and its extra bits
// together fit in the index, the entry holds the finished value, counts them
// all in its length and says no extra bits follow.


constexpr std::array<uint32_t, 288> make_literal_info() {
    std::array<uint32_t, 288> t{};
    for (int sym = 0; sym < 288; ++sym) {
        if (sym < 256) t[size_t(sym)] = kind_literal << 8 | uint32_t(sym) << 16;
        else if (sym == 256) t[size_t(sym)] = kind_end << 8;
        else if (sym >= 286) t[size_t(sym)] = kind_invalid << 8;
        else t[size_t(sym)] = (length_codes[sym - 257] >> 16) << 8 | (length_codes[sym - 257] & 0xFFFF) << 16;
    }
    return t;
}
constexpr std::array<uint32_t, 32> make_distance_info() {
    std::array<uint32_t, 32> t{};
    for (int sym = 0; sym < 32; ++sym)
        t[size_t(sym)] = sym >= 30 ? kind_invalid << 8
                                   : (distance_codes[sym] >> 16) << 8 | (distance_codes[sym] & 0xFFFF) << 16;
    return t;
}
// What the fast loop's entries carry besides the code length, per symbol;
// for a length or distance, bits 8-15 hold its extra-bit count here.
constexpr std::array<uint32_t, 288> literal_info = make_literal_info();
constexpr std::array<uint32_t, 32> distance_info = make_distance_info();

// The entry of a `len`-bit code given its `info`. A length or distance code
// counts its extra bits in the entry's bit count too, so that a single shift
// by the count passes both: the next lookup then waits on one shift only.
// The count stays below 64 (at most 15 + 13) and so is the shift's own.
constexpr uint32_t make_entry(unsigned len, uint32_t info) {
    const uint32_t extra = (info >> 8) & 0xFF;
    if (extra >= kind_end) return len | info;
    return (len + extra) | len << 8 | (info & 0xFFFF0000u);
}

int long_code(const HuffmanTable& t, uint64_t bits, unsigned& used);

struct Inflater {
    const uint8_t* in;
    const uint8_t* end;
    uint64_t buffer = 0;
    unsigned count = 0;     // bits held in buffer
    uint64_t phantom = 0;   // zero bytes fed after the input ran out

    ByteArray& out;
    int64_t limit;
    int64_t usable;  // capacity that counts; the array keeps 8 more

    HuffmanTable literal{}, distance{}, lengths{};

    // Keeps at least 56 bits in the buffer. Bits above `count` are either
    // zero or the true bits of the following input bytes, so OR-ing a fresh
    // load over them is harmless.
    void refill() {
        if (end - in >= 8) {
            buffer |= read_le64(in) << count;
            in += (63 - count) >> 3;
            count |= 56;
            return;
        }
        while (count < 56) {
            uint64_t byte = 0;
            if (in < end) byte = *in++;
            else ++phantom;
            buffer |= byte << count;
            count += 8;
        }
    }
    // True once bits that were never in the input have been consumed.
    bool overran() const { return phantom != 0 && uint64_t(count) < phantom * 8; }

    uint32_t take(unsigned n) {
        uint32_t v = uint32_t(buffer & ((uint64_t(1) << n) - 1));
        buffer >>= n;
        count -= n;
        return v;
    }

    // Completes a block table's entry `e` for the bits held: a code longer
    // than the table's index is looked up in `t` and given its `info`.
    // False when no code matches.
    bool entry(uint32_t& e, const HuffmanTable& t, const uint32_t* info) {
        if (((e >> 8) & 0xFF) != kind_long) return true;
        unsigned used = 0;
        int sym = long_code(t, buffer, used);
        if (sym < 0) return false;
        e = make_entry(used, info[size_t(sym)]);
        return true;
    }

    InflateResult ensure(int64_t n) {
        int64_t length = out.length;
        if (length + n <= usable) return InflateResult::None;
        if (length + n > limit) return InflateResult::Too_Large;
        int64_t fresh = usable > INT64_MAX / 2 ? INT64_MAX / 2 : usable * 2;
        if (fresh < length + n) fresh = length + n;
        if (fresh < 0x10000) fresh = 0x10000;
        if (fresh > limit) fresh = limit;
        if (fresh > INT64_MAX - 8 || !out.reserve(fresh + 8)) return InflateResult::Out_Of_Memory;
        usable = fresh;
        return InflateResult::None;
    }

    InflateResult stored_block();
    InflateResult dynamic_tables(Workspace& w);
    InflateResult codes();
    const uint32_t* literal_entries = nullptr;
    const uint32_t* distance_entries = nullptr;
    InflateResult codes_fast(int64_t& len, bool& ended);
    InflateResult codes_fast_bmi2(int64_t& len, bool& ended);
    template <bool bmi2>
    InflateResult codes_fast_body(int64_t& len, bool& ended);  // the loop of both
};

// Room the fast loop keeps: the longest match plus two words of copy slack.
constexpr int64_t fast_room = 258 + 16;

// Copies a back-reference inside the output. Writes may run up to 15 bytes
// past d + length, and always reach d + 32 when the distance is 8 or more.
// Each step is one 8- or 16-byte load and store, written so that the
// compiler keeps them as they stand: most matches are short, and a
// vectorised loop's set-up and overlap tests cost more than the copy.
inline void copy16(uint8_t* d, const uint8_t* s) {
    uint8_t v[16];
    std::memcpy(v, s, 16);
    std::memcpy(d, v, 16);
}
inline void copy8(uint8_t* d, const uint8_t* s) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
}
inline void copy_match(uint8_t* d, int64_t dist, int64_t length) {
    const uint8_t* s = d - dist;
    uint8_t* const e = d + length;
    if (dist >= 8) {
        // Each step reads only bytes that were final before it. Nearly every
        // match is 32 bytes or shorter: four words with no test cover it. One
        // path for every distance of 8 or more spares a test at 16, which
        // picture rows (copies from one or two pixels back and from the row
        // above, in turn) make hard to predict.
        copy8(d, s);
        copy8(d + 8, s + 8);
        copy8(d + 16, s + 16);
        copy8(d + 24, s + 24);
        if (length > 32) [[unlikely]] {
            d += 32;
            s += 32;
            if (dist >= 16) {
                do {
                    copy16(d, s);
                    d += 16;
                    s += 16;
                } while (d < e);
            } else {
                do {
                    copy8(d, s);
                    d += 8;
                    s += 8;
                } while (d < e);
            }
        }
        return;
    }
    uint64_t word;
    if (dist == 1 || dist == 2 || dist == 4) {
        // The period divides 16: one register holds the pattern, stored
        // over and over.
        if (dist == 1) {
            word = s[0] * 0x0101010101010101ull;
        } else if (dist == 2) {
            uint16_t v;
            std::memcpy(&v, s, 2);
            word = v * 0x0001000100010001ull;
        } else {
            uint32_t v;
            std::memcpy(&v, s, 4);
            word = v * 0x0000000100000001ull;
        }
        uint8_t pattern[16];
        std::memcpy(pattern, &word, 8);
        std::memcpy(pattern + 8, &word, 8);
        do {
            std::memcpy(d, pattern, 16);
            d += 16;
        } while (d < e);
        return;
    }
    // Periods of 3, 5, 6 and 7: words stepped by the period; each store
    // makes its first `dist` bytes final, and the next store overwrites the
    // rest.
    do {
        std::memcpy(&word, s, 8);
        std::memcpy(d, &word, 8);
        d += dist;
        s += dist;
    } while (d < e);
}

// A code of 12 to 15 bits from the canonical walk; 0 bits used when no
// code matches.
__attribute__((noinline)) int long_code(const HuffmanTable& t, uint64_t bits, unsigned& used) {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code |= int((bits >> (len - 1)) & 1);
        int c = t.counts[len];
        if (code - first < c) {
            used = len;
            return t.symbols[index + code - first];
        }
        index += c;
        first = (first + c) << 1;
        code <<= 1;
    }
    used = 0;
    return -1;
}


// The literal/length loop while at least 8 input bytes and fast_room bytes
// of output room remain: no end-of-input or output checks per symbol. The
// bit state lives in locals here, since every byte stored through the output
// pointer could otherwise alias the members and force them to be reloaded.
// Sets `ended` when it meets the end-of-block code.
template <bool bmi2>
__attribute__((always_inline)) inline InflateResult Inflater::codes_fast_body(int64_t& length_out, bool& ended) {
    uint8_t* const o = out.data;
    const uint32_t* const lit = literal_entries;
    // The distance table follows the literal/length table (see Workspace):
    // one base register serves both, one the loop is short of otherwise.
    const uint32_t* const dst = lit + fast_size;
    const uint8_t* ip = in;
    uint64_t bits = buffer;
    // Only the low 6 bits of `held` count the bits held: whole entries are
    // subtracted from it, code length and all, which borrows nothing from
    // those bits while they hold at least the code's length, and saves
    // isolating the length on the path from one lookup to the next.
    uint32_t held = count;
    uint8_t* op = o + length_out;
    // The loop goes on while a refill's 8-byte load stays inside the input
    // and the longest match with its copy slack fits in the output.
    const uint8_t* const ip_last = end - 8;
    uint8_t* const op_last = o + (usable - fast_room);
    // Rather than test both pointers at every turn, the loop counts down the
    // turns that surely keep them in bounds: a turn refills once, moving
    // the input at most 7 bytes, and writes at most one longest match. The
    // two limits then stay out of the registers the loop needs.
    auto turns_left = [&]() -> int64_t {
        if (ip > ip_last || op > op_last) return 0;
        const int64_t by_input = (ip_last - ip) / 7, by_output = (op_last - op) / 258;
        return (by_input < by_output ? by_input : by_output) + 1;
    };
    int64_t turns = 0;
    // True when the turn that starts now may not run; counts it otherwise.
    auto out_of_turns = [&] {
        if (--turns >= 0) [[likely]] return false;
        turns = turns_left() - 1;
        return turns < 0;
    };
    InflateResult result = InflateResult::None;
    // Shifts by an entry's low 6 bits, its code length: the hardware masks
    // the count so, and the compiler then shifts by the entry itself.
    auto consume_entry = [&](uint32_t entry) {
        bits >>= entry & 63;
        held -= entry;
    };
    // The extra bits of a length or distance entry: they follow the code,
    // from bit `e >> 8` to bit `e` of the bits held before it.
    auto extra_bits = [](uint64_t held_bits, uint32_t e) {
#if TW_CODECS_BMI2
        // BZHI keeps the bits below the count in the entry's low byte in one
        // instruction, where the plain build shifts, inverts and masks, and
        // holds a constant in a register the loop is short of. The compiler
        // does not turn the mask into BZHI itself, and its intrinsic cannot
        // be inlined into this body, which both builds share.
        if constexpr (bmi2) {
            uint64_t low;
            asm("bzhi %2, %1, %0" : "=r"(low) : "r"(held_bits), "r"(uint64_t(e)) : "cc");
            return uint32_t(low >> ((e >> 8) & 0xFF));
        }
#endif
        return uint32_t((held_bits & ((uint64_t(1) << (e & 0xFF)) - 1)) >> ((e >> 8) & 0xFF));
    };
    auto refill = [&] {
        bits |= read_le64(ip) << (held & 63);
        ip += 7 - ((held >> 3) & 7);
        held |= 56;
    };
    auto is_literal = [](uint32_t entry) { return (entry & kind_literal << 8) != 0; };
    // Each turn starts with at least 56 bits held and the entry of the next
    // literal/length code already looked up; after a match the lookup is
    // made before the copy, so that the two overlap.
    if (!out_of_turns()) {
        refill();
        uint32_t e = lit[bits & (fast_size - 1)];
        for (;;) {
            // A literal's entry is always in the table (a long code's entry
            // has no literal kind), so it is tested first.
            if (is_literal(e)) {
                // Up to three more literals fit in the bits held (4 x 11 < 56).
                // Even after four, 12 bits are still held, so the next entry
                // is looked up before the refill, which then stays off the
                // path from one lookup to the next; text's runs of literals
                // refill and count a turn once per four.
                consume_entry(e);
                *op++ = uint8_t(e >> 16);
                e = lit[bits & (fast_size - 1)];
                if (is_literal(e)) {
                    consume_entry(e);
                    *op++ = uint8_t(e >> 16);
                    e = lit[bits & (fast_size - 1)];
                    if (is_literal(e)) {
                        consume_entry(e);
                        *op++ = uint8_t(e >> 16);
                        e = lit[bits & (fast_size - 1)];
                        if (is_literal(e)) {
                            consume_entry(e);
                            *op++ = uint8_t(e >> 16);
                            e = lit[bits & (fast_size - 1)];
                        }
                    }
                }
                if (out_of_turns()) [[unlikely]] break;
                refill();
                continue;
            }
            // The end code ends the loop; a longer code, a bad one or none
            // is left to the caller's one-symbol path, which decodes or
            // refuses it. This loop then calls nothing, which leaves every
            // register to its own state.
            if (e & exceptional) [[unlikely]] {
                if (((e >> 8) & 0xFF) == kind_end) {
                    consume_entry(e);
                    ended = true;
                }
                break;
            }
            const uint32_t length = (e >> 16) + extra_bits(bits, e);
            const uint64_t bits_at_length = bits;
            const uint32_t held_at_length = held;
            consume_entry(e);
            e = dst[bits & (distance_size - 1)];
            if (e & exceptional) [[unlikely]] {
                // The one-symbol path decodes the match from its length code.
                bits = bits_at_length;
                held = held_at_length;
                break;
            }
            const uint32_t dist = (e >> 16) + extra_bits(bits, e);
            consume_entry(e);
            if (dist > uint64_t(op - o)) [[unlikely]] { result = InflateResult::Bad_Distance; break; }
            uint8_t* d = op;
            op += length;
            if (out_of_turns()) [[unlikely]] {
                copy_match(d, dist, length);
                break;
            }
            // The next entry is looked up before the refill: a match that
            // stays on this path takes at most 39 bits of the 56 held.
            e = lit[bits & (fast_size - 1)];
            refill();
            // The refill is finished before the copy: left to itself, the
            // compiler keeps the input word on the stack across the copy's
            // stores (which it cannot tell from the input) and ORs it in
            // afterwards, on the path to the next code.
            asm("" : "+r"(bits));
            copy_match(d, dist, length);
        }
    }
    in = ip;
    buffer = bits;
    count = held & 63;
    length_out = op - o;
    return result;
}

// The loop is built twice: once for any x86-64, once with BMI2's shifts,
// which take their count in any register and leave the flags alone (the
// loop shifts by a variable count at every code).
__attribute__((noinline)) InflateResult Inflater::codes_fast(int64_t& length_out, bool& ended) {
    return codes_fast_body<false>(length_out, ended);
}
#if TW_CODECS_BMI2
__attribute__((noinline, target("bmi2"))) InflateResult Inflater::codes_fast_bmi2(int64_t& length_out,
                                                                                  bool& ended) {
    return codes_fast_body<true>(length_out, ended);
}
#endif

InflateResult Inflater::stored_block() {
    take(count & 7);
    uint64_t held = count >> 3;
    if (held < phantom) return InflateResult::Truncated;
    in -= held - phantom;
    buffer = 0;
    count = 0;
    phantom = 0;
    if (end - in < 4) return InflateResult::Truncated;
    uint32_t len = uint32_t(in[0]) | uint32_t(in[1]) << 8;
    uint32_t nlen = uint32_t(in[2]) | uint32_t(in[3]) << 8;
    in += 4;
    if ((len ^ nlen) != 0xFFFF) return InflateResult::Bad_Stored_Length;
    if (end - in < int64_t(len)) return InflateResult::Truncated;
    if (InflateResult r = ensure(len); r != InflateResult::None) return r;
    if (len) std::memcpy(out.data + out.length, in, len);
    out.length += len;
    in += len;
    return InflateResult::None;
}

InflateResult Inflater::dynamic_tables(Workspace& w) {
    w.fixed_ready = false;
    refill();
    unsigned hlit = take(5) + 257;
    unsigned hdist = take(5) + 1;
    unsigned hclen = take(4) + 4;
    uint8_t cl[19] = {};
    for (unsigned i = 0; i < hclen; ++i) {
        if (count < 3) refill();
        cl[code_length_order[i]] = uint8_t(take(3));
    }
    if (overran()) return InflateResult::Truncated;
    lengths.symbols = w.length_symbols;
    lengths.fast = w.length_fast;
    if (build_table(cl, lengths, nullptr, nullptr, code_length_bits) != InflateResult::None)
        return InflateResult::Bad_Code_Lengths;

    unsigned total = hlit + hdist, n = 0;
    while (n < total) {
        if (count < 32) refill();
        if (overran()) return InflateResult::Truncated;
        const uint32_t e = lengths.fast[buffer & ((1u << code_length_bits) - 1)];
        if ((e & 0xFF) == 0) return InflateResult::Bad_Code;
        take(e & 0xFF);
        const unsigned sym = e >> 8;
        if (sym < 16) {
            w.lengths[n++] = uint8_t(sym);
            continue;
        }
        uint8_t value = 0;
        unsigned repeat;
        if (sym == 16) {
            if (n == 0) return InflateResult::Bad_Code_Lengths;
            value = w.lengths[n - 1];
            repeat = 3 + take(2);
        } else if (sym == 17) {
            repeat = 3 + take(3);
        } else {
            repeat = 11 + take(7);
        }
        if (n + repeat > total) return InflateResult::Bad_Code_Lengths;
        std::memset(w.lengths + n, value, repeat);
        n += repeat;
    }
    if (overran()) return InflateResult::Truncated;
    literal.symbols = w.literal_symbols;
    distance.symbols = w.distance_symbols;
    if (build_table({w.lengths, hlit}, literal, w.literal_entries, literal_info.data()) != InflateResult::None ||
        build_table({w.lengths + hlit, hdist}, distance, w.distance_entries, distance_info.data(),
                    distance_bits) != InflateResult::None)
        return InflateResult::Bad_Code_Lengths;
    return InflateResult::None;
}

// The literal/length loop of one Huffman block, up to its end-of-block code.
InflateResult Inflater::codes() {
    uint8_t* o = out.data;
    int64_t len = out.length;
    InflateResult result = InflateResult::None;
    for (;;) {
        if (end - in >= 8 && usable - len >= fast_room) {
            bool ended = false;
#if TW_CODECS_BMI2
            result = has_bmi2() ? codes_fast_bmi2(len, ended) : codes_fast(len, ended);
#else
            result = codes_fast(len, ended);
#endif
            if (result != InflateResult::None || ended) break;
        }
        // 48 bits cover the longest symbol: 15 + 5 extra + 15 + 13 extra.
        if (count < 48) {
            refill();
            if (overran()) { result = InflateResult::Truncated; break; }
        }
        uint32_t e = literal_entries[buffer & (fast_size - 1)];
        if (!entry(e, literal, literal_info.data())) { result = InflateResult::Bad_Code; break; }
        uint32_t kind = (e >> 8) & 0xFF;
        // A length entry's count takes in its extra bits, read below.
        take(kind < kind_end ? kind : e & 0xFF);
        if (kind == kind_literal) {
            // Near the end of the input the code may have been completed by
            // the zero bits fed past it: such a literal was never sent.
            if (overran()) { result = InflateResult::Truncated; break; }
            if (len >= usable) {
                out.length = len;
                if ((result = ensure(1)) != InflateResult::None) break;
                o = out.data;
            }
            o[len++] = uint8_t(e >> 16);
            continue;
        }
        if (kind == kind_end) break;
        if (kind == kind_invalid) { result = InflateResult::Bad_Code; break; }
        int64_t length = (e >> 16) + take((e & 0xFF) - kind);
        e = distance_entries[buffer & (distance_size - 1)];
        if (!entry(e, distance, distance_info.data())) { result = InflateResult::Bad_Code; break; }
        kind = (e >> 8) & 0xFF;
        if (kind == kind_invalid) { result = InflateResult::Bad_Code; break; }
        take(kind);
        int64_t dist = (e >> 16) + take((e & 0xFF) - kind);
        if (overran()) { result = InflateResult::Truncated; break; }
        if (dist > len) { result = InflateResult::Bad_Distance; break; }
        if (usable - len < length) {
            out.length = len;
            if ((result = ensure(length)) != InflateResult::None) break;
            o = out.data;
        }
        uint8_t* d = o + len;
        const uint8_t* s = d - dist;
        len += length;
        if (dist >= 8) {
            // Whole words; the last may run up to 7 bytes into the slack.
            uint8_t* stop = d + length;
            do {
                std::memcpy(d, s, 8);
                d += 8;
                s += 8;
            } while (d < stop);
        } else if (dist == 1) {
            std::memset(d, *s, size_t(length));
        } else {
            for (int64_t i = 0; i < length; ++i) d[i] = s[i];
        }
    }
    out.length = len;
    return result;
}

void build_fixed(Workspace& w, HuffmanTable& literal, HuffmanTable& distance) {
    if (w.fixed_ready) return;
    uint8_t* l = w.lengths;
    std::memset(l, 8, 144);
    std::memset(l + 144, 9, 112);
    std::memset(l + 256, 7, 24);
    std::memset(l + 280, 8, 8);
    std::memset(l + 288, 5, 30);
    literal.symbols = w.literal_symbols;
    distance.symbols = w.distance_symbols;
    build_table({l, 288}, literal, w.literal_entries, literal_info.data());
    build_table({l + 288, 30}, distance, w.distance_entries, distance_info.data(), distance_bits);
    w.fixed_ready = true;
}

}  // namespace

// huffman_build, also filling `derived` (when given) with the fast loop's
// entries: the code length or'ed with info[symbol] (see literal_info).
namespace {

constexpr std::array<uint8_t, 256> make_byte_reversal() {
    std::array<uint8_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned i = 0; i < 8; ++i) r |= ((v >> i) & 1) << (7 - i);
        t[v] = uint8_t(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> byte_reversal = make_byte_reversal();

// The low `len` bits of `code` (1 to 15) in reverse order: codes are stored
// from their first bit on, which the input gives first.
uint32_t reversed(uint32_t code, unsigned len) {
    const uint32_t r = uint32_t(byte_reversal[code & 0xFF]) << 8 | byte_reversal[(code >> 8) & 0xFF];
    return r >> (16 - len);
}

}  // namespace

InflateResult build_table(std::span<const uint8_t> lengths, HuffmanTable& t, uint32_t* derived,
                          const uint32_t* info, unsigned table_bits) {
    std::memset(t.counts, 0, sizeof t.counts);
    for (uint8_t l : lengths) t.counts[l & 15]++;
    t.counts[0] = 0;
    int left = 1;
    for (int len = 1; len <= 15; ++len) {
        left = (left << 1) - t.counts[len];
        if (left < 0) return InflateResult::Bad_Code_Lengths;
    }
    uint16_t offsets[16];
    uint32_t next[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; ++len) offsets[len + 1] = uint16_t(offsets[len] + t.counts[len]);
    uint32_t code = 0;
    next[0] = 0;
    for (int len = 1; len <= 15; ++len) {
        code = (code + t.counts[len - 1]) << 1;
        next[len] = code;
    }
    if (!derived) {
        // A complete code fills every entry (a longer code's first bits
        // mark theirs); only an incomplete one leaves holes to clear first.
        const uint32_t size = 1u << table_bits;
        if (left != 0) std::memset(t.fast, 0, size * sizeof(uint32_t));
        for (size_t sym = 0; sym < lengths.size(); ++sym) {
            unsigned len = lengths[sym] & 15;
            if (!len) continue;
            t.symbols[offsets[len]++] = uint16_t(sym);
            uint32_t r = reversed(next[len]++, len);
            if (len <= table_bits) {
                uint32_t entry = len | uint32_t(sym) << 8;
                for (uint32_t i = r; i < size; i += 1u << len) t.fast[i] = entry;
            } else {
                t.fast[r & (size - 1)] = 255;
            }
        }
        return InflateResult::None;
    }

    // The block tables grow by doubling: a table of 2^m entries that holds
    // every entry of m bits or fewer, copied after itself, holds them for
    // m + 1 bits too, and the entries of exactly m + 1 bits then go in their
    // own slots, which no shorter code owns. An entry's bits are its code's
    // plus any extra bits folded in; those take one slot per extra value.
    // This writes each table slot about once, where filling every slot of
    // each code in turn costs a short, badly predicted loop per symbol.
    uint16_t slot[288];     // the code's first bits, in input order
    uint16_t by_bits[288];  // symbols by entry length 1..11
    uint16_t starts[fast_bits + 2] = {};
    uint8_t entry_bits[288];
    uint16_t long_slots[288];
    unsigned long_count = 0;
    for (size_t sym = 0; sym < lengths.size(); ++sym) {
        unsigned len = lengths[sym] & 15;
        entry_bits[sym] = 0;
        if (!len) continue;
        t.symbols[offsets[len]++] = uint16_t(sym);
        uint32_t r = reversed(next[len]++, len);
        if (len > table_bits) {
            long_slots[long_count++] = uint16_t(r & ((1u << table_bits) - 1));
            continue;
        }
        slot[sym] = uint16_t(r);
        const uint32_t extra = (info[sym] >> 8) & 0xFF;
        const unsigned m = extra < kind_end && len + extra <= table_bits ? len + extra : len;
        entry_bits[sym] = uint8_t(m);
        ++starts[m + 1];
    }
    for (unsigned m = 1; m <= table_bits; ++m) starts[m + 1] = uint16_t(starts[m + 1] + starts[m]);
    uint16_t fill[fast_bits + 2];
    std::memcpy(fill, starts, sizeof fill);
    for (size_t sym = 0; sym < lengths.size(); ++sym)
        if (entry_bits[sym]) by_bits[fill[entry_bits[sym]]++] = uint16_t(sym);
    derived[0] = derived[1] = kind_invalid << 8;
    for (unsigned m = 1; m <= table_bits; ++m) {
        const uint32_t size = 1u << m;
        if (m > 1) std::memcpy(derived + size / 2, derived, size / 2 * sizeof(uint32_t));
        for (unsigned k = starts[m]; k < starts[m + 1]; ++k) {
            const unsigned sym = by_bits[k];
            const unsigned len = lengths[sym] & 15;
            const uint32_t d = make_entry(len, info[sym]);
            if (m == len) {
                derived[slot[sym]] = d;
                continue;
            }
            // The extra bits follow the code: value x sits at slot | x << len.
            for (uint32_t x = 0; x < 1u << (m - len); ++x)
                derived[slot[sym] | x << len] = m | m << 8 | ((d >> 16) + x) << 16;
        }
    }
    for (unsigned k = 0; k < long_count; ++k) derived[long_slots[k]] = kind_long << 8;
    return InflateResult::None;
}

InflateResult huffman_build(std::span<const uint8_t> lengths, HuffmanTable& t) {
    return build_table(lengths, t, nullptr, nullptr);
}

InflateResult inflate(std::span<const uint8_t> input, ByteArray& out, int64_t limit,
                      Allocator& scratch) {
    auto* w = static_cast<Workspace*>(scratch.allocate(sizeof(Workspace)));
    if (!w) return InflateResult::Out_Of_Memory;
    w->fixed_ready = false;
    Inflater z{input.data(), input.data() + input.size(), 0, 0, 0, out, limit, 0};
    z.usable = out.capacity - 8 > out.length ? out.capacity - 8 : out.length;
    InflateResult result = InflateResult::None;
    for (;;) {
        z.refill();
        unsigned final = z.take(1);
        unsigned type = z.take(2);
        if (z.overran()) { result = InflateResult::Truncated; break; }
        if (type == 3) { result = InflateResult::Bad_Block_Type; break; }
        if (type == 0) {
            result = z.stored_block();
        } else {
            if (type == 1) build_fixed(*w, z.literal, z.distance);
            else result = z.dynamic_tables(*w);
            z.literal_entries = w->literal_entries;
            z.distance_entries = w->distance_entries;
            if (result == InflateResult::None) result = z.codes();
            if (result == InflateResult::None && z.overran()) result = InflateResult::Truncated;
        }
        if (result != InflateResult::None || final) break;
    }
    scratch.release(w, sizeof(Workspace));
    return result;
}

}  // namespace tarnwick::codecs
