#include "tarnwick/codecs/zstd/zstd.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/cpu.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::codecs::zstd {

namespace {

constexpr uint32_t frame_magic = 0xFD2FB528u;
constexpr uint32_t skippable_magic = 0x184D2A50u;  // the low four bits are free
constexpr int64_t block_max = 131072;
constexpr uint64_t content_size_max = 4294967296ull;
// Matches are copied in 16-byte steps, which may write this far past the end.
constexpr int64_t copy_slack = 32;

inline int highbit(uint32_t v) { return 31 - __builtin_clz(v); }  // v > 0

struct FseEntry {
    uint16_t baseline;
    uint8_t bits;
    uint8_t symbol;
};

// A sequence table's state in the form the sequence loop reads in one load:
// the next state's bit count (low byte), the value's extra-bit count, the
// next state's baseline and the value's own base (looked up from the code
// once per table, not per sequence). The loop keeps each entry whole in one
// register and takes its fields apart where it uses them: loaded as separate
// fields, the three entries' twelve values do not fit the registers.
using SequenceEntry = uint64_t;

constexpr SequenceEntry sequence_entry(uint16_t baseline, uint8_t bits, uint8_t extra, uint32_t base) {
    return uint64_t(bits) | uint64_t(extra) << 8 | uint64_t(baseline) << 16 | uint64_t(base) << 32;
}
inline unsigned entry_bits(SequenceEntry e) { return unsigned(e & 0xFF); }
inline unsigned entry_extra(SequenceEntry e) { return unsigned(e >> 8) & 0xFF; }
inline uint32_t entry_baseline(SequenceEntry e) { return uint32_t(e >> 16) & 0xFFFF; }
inline uint32_t entry_base(SequenceEntry e) { return uint32_t(e >> 32); }

struct FseTable {
    int log = 0;
    bool present = false;
    FseEntry entries[512];
    SequenceEntry sequence[512];  // filled for the three sequence tables only
};

// Literal codes are at most 11 bits long, and the table is always indexed
// by the next 11 bits, a shorter code filling every entry its first bits
// lead to: the index then takes a shift by a constant. An entry holds the
// code's length in its low byte and the symbol in its high byte, so one
// load gives both, and a shift by the entry itself (the hardware takes the
// count's low 6 bits) consumes the code.
constexpr unsigned huf_index_bits = 11;

inline unsigned huf_bits(uint16_t entry) { return entry & 0xFF; }
inline uint8_t huf_symbol(uint16_t entry) { return uint8_t(entry >> 8); }

struct HufTable {
    int max_bits = 0;
    bool present = false;
    uint16_t entries[1u << huf_index_bits];
};

// The tables of one frame, taken from the scratch allocator once per call.
struct Workspace {
    HufTable huffman;
    FseTable literal_lengths;
    FseTable offsets;
    FseTable match_lengths;
    FseTable weights;  // the Huffman weights' own small table
    uint32_t repeat[3];

    void reset() {
        huffman.present = false;
        literal_lengths.present = offsets.present = match_lengths.present = false;
        repeat[0] = 1;
        repeat[1] = 4;
        repeat[2] = 8;
    }
};

// A backward bitstream: the last byte's highest set bit marks where the bits
// start, and reading runs towards the first byte. Bits past the first byte
// read as zero; `consumed` keeps counting, so exact consumption shows as the
// window resting on the first byte with all 64 bits consumed.
struct BackBits {
    const uint8_t* start = nullptr;
    const uint8_t* ptr = nullptr;
    uint64_t container = 0;
    unsigned consumed = 0;

    bool init(const uint8_t* p, size_t n) {
        if (n == 0 || p[n - 1] == 0) return false;
        start = p;
        if (n >= 8) {
            ptr = p + n - 8;
            container = read_le64(ptr);
            consumed = 0;
        } else {
            ptr = p;
            container = 0;
            for (size_t i = 0; i < n; ++i) container |= uint64_t(p[i]) << (8 * i);
            consumed = unsigned(8 - n) * 8;
        }
        consumed += unsigned(8 - highbit(p[n - 1]));
        return true;
    }
    // The next n bits (1 to 56) without consuming them.
    uint64_t peek(unsigned n) const {
        uint64_t c = consumed >= 64 ? 0 : container << consumed;
        return c >> (64 - n);
    }
    // The next n bits (0 to 56), consumed.
    uint64_t read(unsigned n) {
        uint64_t c = consumed >= 64 ? 0 : container << consumed;
        consumed += n;
        return (c >> 1) >> (63 - n);
    }
    // Refills the window; afterwards at least 56 bits can be read unless the
    // window already rests on the first byte.
    void reload() {
        if (ptr >= start + 8) {
            ptr -= consumed >> 3;
            consumed &= 7;
        } else if (ptr == start) {
            return;
        } else {
            size_t bytes = consumed >> 3;
            if (bytes > size_t(ptr - start)) bytes = size_t(ptr - start);
            ptr -= bytes;
            consumed -= unsigned(bytes * 8);
        }
        container = read_le64(ptr);
    }
    // Whether the window must be refilled before n more bits (1 to 64) are
    // read: fewer than n are left in it.
    bool needs_refill(unsigned n) const { return consumed > 64 - n; }
    bool overflowed() const { return ptr == start && consumed > 64; }
    bool exhausted_exactly() {
        reload();
        return ptr == start && consumed == 64;
    }
};

// BackBits' readers for stretches where the window is known to stay 8 bytes
// or more above the start between reloads and fewer than 64 bits are
// consumed between them: no end or overrun checks. `count` is the window's
// consumed bits in the plain build, as in BackBits, where a read takes six
// steps. The BMI2 build counts the bits left instead, so the next n bits sit
// right below the count: a read is a subtraction, a shift and bzhi (written
// out, since the compiler does not find it in the sequence loop). Without
// BMI2's shifts that form costs more than it saves.
template <bool Bmi2>
struct FastBackBits {
    const uint8_t* ptr;
    uint64_t container;
    unsigned count;

    uint64_t read(unsigned n) {
        const uint64_t c = container << count;
        count += n;
        return (c >> 1) >> (63 - n);
    }
    bool needs_refill(unsigned n) const { return count > 64 - n; }
    void reload() {
        ptr -= count >> 3;
        count &= 7;
        container = read_le64(ptr);
    }
};

#if TW_CODECS_BMI2
template <>
struct FastBackBits<true> {
    const uint8_t* ptr;
    uint64_t container;
    // Bits left, 1 to 64: a refill leaves 57 to 64, stepping back whole
    // bytes, which takes a shift and an or of the count less one rather
    // than a division of the bits consumed.
    unsigned count;

    // The next n bits (0 to 56). With the whole window left (64), n is 0
    // and the shift's count wraps to 0, as the hardware's shift does.
    uint64_t read(unsigned n) {
        count -= n;
        const uint64_t v = container >> (count & 63);
        uint64_t r;
        asm("bzhiq %2, %1, %0" : "=r"(r) : "r"(v), "r"(uint64_t(n)));
        return r;
    }
    // At least one bit stays in the window, so n bits must leave one.
    bool needs_refill(unsigned n) const { return count <= n; }
    void reload() {
        const unsigned used = count - 1;
        ptr -= 7 - (used >> 3);
        count = (used | 56) + 1;
        container = read_le64(ptr);
    }
};
#endif

// Reads an FSE table description (a forward little-endian bitstream).
bool read_fse_distribution(std::span<const uint8_t> bytes, int max_symbol, int max_log,
                           int16_t* counts, int& symbols, int& log, size_t& used) {
    uint64_t pos = 0;
    const uint64_t total_bits = uint64_t(bytes.size()) * 8;
    auto peek = [&](unsigned n) -> uint32_t {
        uint64_t v = 0;
        size_t first = size_t(pos >> 3);
        for (size_t i = 0; i < 5 && first + i < bytes.size(); ++i) v |= uint64_t(bytes[first + i]) << (8 * i);
        return uint32_t((v >> (pos & 7)) & ((1ull << n) - 1));
    };
    if (bytes.empty()) return false;
    log = int(peek(4)) + 5;
    pos += 4;
    if (log > max_log) return false;
    int remaining = (1 << log) + 1;
    int threshold = 1 << log;
    int bits = log + 1;
    int symbol = 0;
    bool previous_zero = false;
    while (remaining > 1 && symbol <= max_symbol) {
        if (previous_zero) {
            int n = symbol;
            for (;;) {
                if (pos > total_bits) return false;
                uint32_t flag = peek(2);
                pos += 2;
                n += int(flag);
                if (flag != 3) break;
            }
            if (n > max_symbol) return false;
            while (symbol < n) counts[symbol++] = 0;
        }
        const int max = (2 * threshold - 1) - remaining;
        int count;
        uint32_t v = peek(unsigned(bits));
        if (int(v & uint32_t(threshold - 1)) < max) {
            count = int(v & uint32_t(threshold - 1));
            pos += unsigned(bits - 1);
        } else {
            count = int(v & uint32_t(2 * threshold - 1));
            if (count >= threshold) count -= max;
            pos += unsigned(bits);
        }
        --count;
        remaining -= count < 0 ? -count : count;
        counts[symbol++] = int16_t(count);
        previous_zero = count == 0;
        if (remaining < 1) return false;
        while (remaining < threshold) {
            --bits;
            threshold >>= 1;
        }
        if (pos > total_bits) return false;
    }
    if (remaining != 1 || pos > total_bits) return false;
    symbols = symbol;
    used = size_t((pos + 7) >> 3);
    return true;
}

bool build_fse_table(const int16_t* counts, int symbols, int log, FseTable& table) {
    const int size = 1 << log;
    if (size > 512 || symbols > 256) return false;
    uint16_t next[256];
    int high = size - 1;
    int filled = 0;
    for (int s = 0; s < symbols; ++s) {
        if (counts[s] == -1) {
            if (high < 0) return false;
            table.entries[high--].symbol = uint8_t(s);
            next[s] = 1;
            ++filled;
        } else {
            next[s] = uint16_t(counts[s] < 0 ? 0 : counts[s]);
            filled += next[s];
        }
    }
    if (filled != size) return false;
    const int step = (size >> 1) + (size >> 3) + 3;
    const int mask = size - 1;
    int position = 0;
    for (int s = 0; s < symbols; ++s) {
        for (int i = 0; i < counts[s]; ++i) {
            table.entries[position].symbol = uint8_t(s);
            do position = (position + step) & mask;
            while (position > high);
        }
    }
    if (position != 0) return false;
    for (int u = 0; u < size; ++u) {
        FseEntry& e = table.entries[u];
        uint32_t x = next[e.symbol]++;
        if (x == 0) return false;
        int bits = log - highbit(x);
        e.bits = uint8_t(bits);
        e.baseline = uint16_t((x << bits) - uint32_t(size));
    }
    table.log = log;
    table.present = true;
    return true;
}

struct FseState {
    const FseEntry* table;
    uint32_t state;

    void init(BackBits& b, const FseTable& t) {
        table = t.entries;
        state = uint32_t(b.read(unsigned(t.log)));
    }
    uint8_t symbol() const { return table[state].symbol; }
    void update(BackBits& b) {
        const FseEntry& e = table[state];
        state = e.baseline + uint32_t(b.read(e.bits));
    }
};

// RFC 8878's predefined sequence distributions.
constexpr int16_t predefined_ll[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                       2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr int16_t predefined_ml[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr int16_t predefined_of[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                       1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

constexpr uint32_t ll_base[36] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,
                                  12, 13, 14, 15, 16, 18, 20, 22, 24,  28,  32,  40,
                                  48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};
constexpr uint8_t ll_bits[36] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  1,  1,
                                 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr uint32_t ml_base[53] = {3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                  17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                                  31, 32, 33, 34, 35, 37, 39, 41, 43, 47, 51, 59, 67, 83,
                                  99, 131, 259, 515, 1027, 2051, 4099, 8195, 16387, 32771, 65539};
constexpr uint8_t ml_bits[53] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1,
                                 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

bool read_sequence_table(std::span<const uint8_t> bytes, int mode, FseTable& table,
                         const int16_t* predefined, int predefined_count, int predefined_log,
                         int max_symbol, int max_log, size_t& used) {
    used = 0;
    switch (mode) {
    case 0:
        return build_fse_table(predefined, predefined_count, predefined_log, table);
    case 1:
        if (bytes.empty() || bytes[0] > max_symbol) return false;
        table.entries[0] = {0, 0, bytes[0]};
        table.log = 0;
        table.present = true;
        used = 1;
        return true;
    case 2: {
        int16_t counts[256];
        int symbols = 0, log = 0;
        if (!read_fse_distribution(bytes, max_symbol, max_log, counts, symbols, log, used)) return false;
        return build_fse_table(counts, symbols, log, table);
    }
    default:
        return table.present;
    }
}

// Fills `table.sequence` from its entries: code c has the value base[c]
// plus extra[c] bits. False for a code past `max_symbol`.
bool fill_sequence_values(FseTable& table, const uint32_t* base, const uint8_t* extra, int max_symbol) {
    const int size = 1 << table.log;
    for (int u = 0; u < size; ++u) {
        const FseEntry& e = table.entries[u];
        if (e.symbol > max_symbol) return false;
        table.sequence[u] = sequence_entry(e.baseline, e.bits, extra[e.symbol], base[e.symbol]);
    }
    return true;
}

// Offset codes: code c is 1 << c plus c extra bits.
constexpr std::array<uint32_t, 32> make_of_base() {
    std::array<uint32_t, 32> t{};
    for (uint32_t c = 0; c < 32; ++c) t[c] = 1u << c;
    return t;
}
constexpr std::array<uint8_t, 32> make_of_bits() {
    std::array<uint8_t, 32> t{};
    for (uint32_t c = 0; c < 32; ++c) t[c] = uint8_t(c);
    return t;
}
constexpr std::array<uint32_t, 32> of_base = make_of_base();
constexpr std::array<uint8_t, 32> of_bits = make_of_bits();

// Reads a Huffman tree description and builds the literal table.
bool read_huffman_tree(std::span<const uint8_t> data, Workspace& w, size_t& used) {
    if (data.empty()) return false;
    uint8_t weights[256];
    int n = 0;
    const int header = data[0];
    if (header < 128) {
        if (size_t(1 + header) > data.size()) return false;
        std::span<const uint8_t> sub = data.subspan(1, size_t(header));
        int16_t counts[256];
        int symbols = 0, log = 0;
        size_t head = 0;
        if (!read_fse_distribution(sub, 255, 6, counts, symbols, log, head)) return false;
        if (!build_fse_table(counts, symbols, log, w.weights)) return false;
        BackBits b;
        if (head >= sub.size() || !b.init(sub.data() + head, sub.size() - head)) return false;
        FseState s1, s2;
        s1.init(b, w.weights);
        s2.init(b, w.weights);
        b.reload();
        // Two states take turns until the stream runs out; the state that
        // did not read past the start gives the last weight.
        for (;;) {
            if (n > 253) return false;
            weights[n++] = s1.symbol();
            s1.update(b);
            b.reload();
            if (b.overflowed()) {
                weights[n++] = s2.symbol();
                break;
            }
            if (n > 253) return false;
            weights[n++] = s2.symbol();
            s2.update(b);
            b.reload();
            if (b.overflowed()) {
                weights[n++] = s1.symbol();
                break;
            }
        }
        used = size_t(1 + header);
    } else {
        n = header - 127;
        size_t bytes = size_t(n + 1) / 2;
        if (1 + bytes > data.size()) return false;
        for (int i = 0; i < n; ++i) {
            uint8_t b = data[1 + size_t(i / 2)];
            weights[i] = (i & 1) ? (b & 15) : (b >> 4);
        }
        used = 1 + bytes;
    }
    uint32_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (weights[i] >= 12) return false;
        if (weights[i]) total += 1u << (weights[i] - 1);
    }
    if (total == 0) return false;
    const int max_bits = highbit(total) + 1;
    if (max_bits > 11 || n >= 256) return false;
    const uint32_t leftover = (1u << max_bits) - total;
    if (leftover & (leftover - 1)) return false;
    weights[n++] = uint8_t(highbit(leftover) + 1);

    // Codes by weight, symbols ascending within a weight, lowest weights at
    // the lowest table positions.
    uint32_t rank_count[13] = {};
    for (int i = 0; i < n; ++i) ++rank_count[weights[i]];
    uint32_t start[13] = {};
    uint32_t next = 0;
    for (int wt = 1; wt <= max_bits; ++wt) {
        start[wt] = next;
        next += rank_count[wt] << (wt - 1);
    }
    HufTable& t = w.huffman;
    const unsigned scale = huf_index_bits - unsigned(max_bits);
    for (int i = 0; i < n; ++i) {
        const int wt = weights[i];
        if (!wt) continue;
        const uint32_t span = 1u << (wt - 1);
        const uint16_t e = uint16_t(i << 8 | (max_bits + 1 - wt));
        uint16_t* first = t.entries + (start[wt] << scale);
        std::fill(first, first + (span << scale), e);
        start[wt] += span;
    }
    t.max_bits = max_bits;
    t.present = true;
    return true;
}

bool decode_huffman_stream(std::span<const uint8_t> stream, const HufTable& t, uint8_t* out,
                           size_t count, bool& unconsumed) {
    BackBits b;
    if (!b.init(stream.data(), stream.size())) return false;
    const uint16_t* entries = t.entries;
    size_t i = 0;
    while (i + 4 <= count) {
        b.reload();
        for (int k = 0; k < 4; ++k) {
            const uint16_t e = entries[b.peek(huf_index_bits)];
            out[i++] = huf_symbol(e);
            b.consumed += huf_bits(e);
        }
    }
    while (i < count) {
        b.reload();
        const uint16_t e = entries[b.peek(huf_index_bits)];
        out[i++] = huf_symbol(e);
        b.consumed += huf_bits(e);
    }
    unconsumed = !b.exhausted_exactly();
    return !unconsumed;
}

// The four streams of a literals section, decoded side by side while each
// has symbols left (the streams are independent, so their lookups overlap),
// then each stream's rest on its own. Kept out of its callers, whose
// registers its loop would share (taken in, it runs about 4% more
// instructions).
__attribute__((noinline)) bool decode_huffman_streams(const std::span<const uint8_t> (&streams)[4], const HufTable& t,
                            uint8_t* out, const size_t (&counts)[4], bool& unconsumed) {
    BackBits b[4];
    uint8_t* dst[4];
    uint8_t* at = out;
    for (int k = 0; k < 4; ++k) {
        if (!b[k].init(streams[k].data(), streams[k].size())) {
            // A stream whose last byte holds no marker bit has no known
            // start: a stream that does not end where its literals do.
            unconsumed = !streams[k].empty();
            return false;
        }
        dst[k] = at;
        at += counts[k];
    }
    const uint16_t* entries = t.entries;
    // Five codes of up to 11 bits per stream between refills.
    constexpr int per = 5;
    const size_t together = counts[3] / size_t(per);  // the last stream is the shortest
    size_t r = 0;
    {
        // The unchecked rounds. Each window is kept shifted so that its next
        // code is in its top bits, with a marker bit below the bits it holds:
        // the marker has moved up by every bit consumed since the window's
        // load, so its position gives the bytes to step back at the refill,
        // and no count is kept beside the window. The marker sits at bit 7
        // or lower after a refill and five codes move it up by 55 at most,
        // so it stays in the word. The state lives in locals: byte stores
        // could otherwise alias it and force reloads.
        constexpr unsigned shift = 64 - huf_index_bits;
        auto refill = [](const uint8_t*& p, uint64_t& c) {
            const unsigned used = unsigned(__builtin_ctzll(c));
            p -= used >> 3;
            c = (read_le64(p) | 1) << (used & 7);
        };
        auto decode = [&](uint64_t& c, uint8_t*& d) {
            const uint16_t e = entries[c >> shift];
            c <<= huf_bits(e);
            *d++ = huf_symbol(e);
        };
        // A round's refill steps a window back by 7 bytes at most, so while
        // every window is 7 bytes or more above its start for each round to
        // come, no load passes a start: the rounds run in batches of that
        // many, with no checks inside a batch. A stream of 8 bytes or more
        // starts with at most 8 bits consumed; a shorter one has its window
        // resting on its start, with more consumed, and takes the slow path.
        if (b[0].consumed <= 8 && b[1].consumed <= 8 && b[2].consumed <= 8 && b[3].consumed <= 8) {
            const uint8_t* p0 = b[0].ptr; const uint8_t* p1 = b[1].ptr;
            const uint8_t* p2 = b[2].ptr; const uint8_t* p3 = b[3].ptr;
            uint64_t c0 = (b[0].container | 1) << b[0].consumed, c1 = (b[1].container | 1) << b[1].consumed;
            uint64_t c2 = (b[2].container | 1) << b[2].consumed, c3 = (b[3].container | 1) << b[3].consumed;
            uint8_t* d0 = dst[0]; uint8_t* d1 = dst[1]; uint8_t* d2 = dst[2]; uint8_t* d3 = dst[3];
            for (;;) {
                size_t batch = together - r;
                for (int k = 0; k < 4; ++k) {
                    const uint8_t* p = k == 0 ? p0 : k == 1 ? p1 : k == 2 ? p2 : p3;
                    batch = std::min(batch, size_t(p - b[k].start) / 7);
                }
                if (batch == 0) break;
                r += batch;
                for (uint8_t* const stop = d3 + batch * per; d3 != stop;) {
                    refill(p0, c0), refill(p1, c1), refill(p2, c2), refill(p3, c3);
                    for (int n = 0; n < per; ++n) {
                        decode(c0, d0), decode(c1, d1), decode(c2, d2), decode(c3, d3);
                    }
                }
            }
            const uint8_t* ps[4] = {p0, p1, p2, p3};
            const uint64_t cs[4] = {c0, c1, c2, c3};
            uint8_t* ds[4] = {d0, d1, d2, d3};
            for (int k = 0; k < 4; ++k) {
                b[k].ptr = ps[k];
                b[k].container = read_le64(ps[k]);
                b[k].consumed = unsigned(__builtin_ctzll(cs[k]));
                dst[k] = ds[k];
            }
        }
    }
    for (; r < together; ++r) {
        for (int k = 0; k < 4; ++k) b[k].reload();
        for (int n = 0; n < per; ++n) {
            for (int k = 0; k < 4; ++k) {
                const uint16_t e = entries[b[k].peek(huf_index_bits)];
                *dst[k]++ = huf_symbol(e);
                b[k].consumed += huf_bits(e);
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        const size_t left = counts[k] - together * size_t(per);
        for (size_t i = 0; i < left; ++i) {
            b[k].reload();
            const uint16_t e = entries[b[k].peek(huf_index_bits)];
            *dst[k]++ = huf_symbol(e);
            b[k].consumed += huf_bits(e);
        }
        if (!b[k].exhausted_exactly()) {
            unconsumed = true;
            return false;
        }
    }
    return true;
}

struct Decoder {
    std::span<const uint8_t> input;
    ByteArray& out;
    int64_t limit;
    Workspace& w;
    ByteArray literals;  // from the scratch allocator
    int64_t frame_start = 0;
    bool sequences_overrun = false;
    bool literals_unconsumed = false;

    // Room for `more` bytes past the current length, within the limit.
    bool room(int64_t more) {
        if (more > limit - out.length) return false;
        const int64_t need = out.length + more + copy_slack;
        if (need <= out.capacity) return true;
        int64_t grown = out.capacity * 2;
        if (grown < need) grown = need;
        if (grown > limit + copy_slack) grown = limit + copy_slack;
        return out.reserve(grown);
    }

    bool literal_room(int64_t size) { return literals.reserve(size + copy_slack); }

    // Decodes a literals section; `lits` points at the literals afterwards.
    bool decode_literals(std::span<const uint8_t> block, const uint8_t*& lits, size_t& count,
                         size_t& section) {
        if (block.empty()) return false;
        const uint8_t* p = block.data();
        const int type = p[0] & 3;
        const int format = (p[0] >> 2) & 3;
        if (type < 2) {
            size_t header, size;
            if (format == 0 || format == 2) {
                header = 1;
                size = p[0] >> 3;
            } else if (format == 1) {
                if (block.size() < 2) return false;
                header = 2;
                size = (p[0] >> 4) + (size_t(p[1]) << 4);
            } else {
                if (block.size() < 3) return false;
                header = 3;
                size = (p[0] >> 4) + (size_t(p[1]) << 4) + (size_t(p[2]) << 12);
            }
            if (type == 0) {
                if (header + size > block.size()) return false;
                lits = p + header;
                count = size;
                section = header + size;
            } else {
                if (header + 1 > block.size()) return false;
                if (!literal_room(int64_t(size))) return false;
                std::memset(literals.data, p[header], size);
                lits = literals.data;
                count = size;
                section = header + 1;
            }
            return true;
        }
        size_t header, regenerated, compressed;
        bool four = format != 0;
        if (format < 2) {
            if (block.size() < 3) return false;
            header = 3;
            uint32_t v = read_le24(p);
            regenerated = (v >> 4) & 0x3FF;
            compressed = (v >> 14) & 0x3FF;
        } else if (format == 2) {
            if (block.size() < 4) return false;
            header = 4;
            uint32_t v = read_le32(p);
            regenerated = (v >> 4) & 0x3FFF;
            compressed = v >> 18;
        } else {
            if (block.size() < 5) return false;
            header = 5;
            uint64_t v = read_le32(p) | uint64_t(p[4]) << 32;
            regenerated = size_t((v >> 4) & 0x3FFFF);
            compressed = size_t(v >> 22);
        }
        if (regenerated > size_t(block_max)) return false;
        if (header + compressed > block.size()) return false;
        if (type == 2 && compressed == 0) return false;
        std::span<const uint8_t> data = block.subspan(header, compressed);
        if (type == 2) {
            size_t used = 0;
            if (!read_huffman_tree(data, w, used)) return false;
            data = data.subspan(used);
        } else if (!w.huffman.present) {
            return false;
        }
        if (!literal_room(int64_t(regenerated))) return false;
        uint8_t* dst = literals.data;
        if (!four) {
            if (!decode_huffman_stream(data, w.huffman, dst, regenerated, literals_unconsumed)) return false;
        } else {
            if (data.size() < 6) return false;
            const size_t s1 = read_le16(data.data()), s2 = read_le16(data.data() + 2),
                         s3 = read_le16(data.data() + 4);
            const size_t rest = data.size() - 6;
            if (s1 + s2 + s3 > rest) return false;
            const size_t s4 = rest - s1 - s2 - s3;
            const size_t segment = (regenerated + 3) / 4;
            if (segment * 3 > regenerated) return false;
            const uint8_t* q = data.data() + 6;
            const std::span<const uint8_t> streams[4] = {
                {q, s1}, {q + s1, s2}, {q + s1 + s2, s3}, {q + s1 + s2 + s3, s4}};
            const size_t outs[4] = {segment, segment, segment, regenerated - 3 * segment};
            if (!decode_huffman_streams(streams, w.huffman, dst, outs, literals_unconsumed)) return false;
        }
        lits = literals.data;
        count = regenerated;
        section = header + compressed;
        return true;
    }

    bool append(const uint8_t* src, size_t n) {
        if (!room(int64_t(n))) return false;
        if (n) std::memcpy(out.data + out.length, src, n);
        out.length += int64_t(n);
        return true;
    }

    // The BMI2 build calls the literals' decode rather than taking it in:
    // the compiler then keeps more of the sequence loop's values in
    // registers (about 3% fewer instructions on text and pictures), where
    // in the plain build the same step costs about 2%.
    __attribute__((noinline)) bool decode_literals_apart(std::span<const uint8_t> block, const uint8_t*& lits,
                                                         size_t& count, size_t& section) {
        return decode_literals(block, lits, count, section);
    }

    // The block's decode is built twice: once for any x86-64, once with
    // BMI2's shifts (the sequence loop reads bit fields of varying width).
    __attribute__((noinline)) bool decode_block(std::span<const uint8_t> block) {
        return decode_block_body<false>(block);
    }
#if TW_CODECS_BMI2
    __attribute__((noinline, target("bmi2"))) bool decode_block_bmi2(std::span<const uint8_t> block) {
        return decode_block_body<true>(block);
    }
#endif

    // Inlined into both builds; so is the sequence lambda inside it, which
    // would otherwise be compiled once, without BMI2.
    template <bool Bmi2>
    __attribute__((always_inline)) bool decode_block_body(std::span<const uint8_t> block) {
        const uint8_t* lits = nullptr;
        size_t lit_count = 0, section = 0;
        if (!(Bmi2 ? decode_literals_apart(block, lits, lit_count, section)
                   : decode_literals(block, lits, lit_count, section)))
            return false;
        if (section >= block.size()) return false;
        const uint8_t* p = block.data() + section;
        const uint8_t* end = block.data() + block.size();
        size_t sequences = *p++;
        if (sequences >= 128) {
            if (sequences == 255) {
                if (end - p < 2) return false;
                sequences = read_le16(p) + 0x7F00;
                p += 2;
            } else {
                if (end - p < 1) return false;
                sequences = ((sequences - 128) << 8) + *p++;
            }
        }
        if (sequences == 0) return append(lits, lit_count);

        if (p >= end) return false;
        // The two low bits of the modes byte are reserved; libzstd reads
        // past them, and so do we, so a stream it decodes decodes here too.
        const uint8_t modes = *p++;
        size_t used = 0;
        if (!read_sequence_table({p, size_t(end - p)}, modes >> 6, w.literal_lengths, predefined_ll,
                                 36, 6, 35, 9, used) ||
            ((modes >> 6) != 3 && !fill_sequence_values(w.literal_lengths, ll_base, ll_bits, 35)))
            return false;
        p += used;
        if (!read_sequence_table({p, size_t(end - p)}, (modes >> 4) & 3, w.offsets, predefined_of, 29,
                                 5, 31, 8, used) ||
            (((modes >> 4) & 3) != 3 && !fill_sequence_values(w.offsets, of_base.data(), of_bits.data(), 31)))
            return false;
        p += used;
        if (!read_sequence_table({p, size_t(end - p)}, (modes >> 2) & 3, w.match_lengths,
                                 predefined_ml, 53, 6, 52, 9, used) ||
            (((modes >> 2) & 3) != 3 && !fill_sequence_values(w.match_lengths, ml_base, ml_bits, 52)))
            return false;
        p += used;

        BackBits b;
        if (!b.init(p, size_t(end - p))) return false;
        // The three tables are read through the workspace, at fixed offsets
        // from one register.
        Workspace& tables = w;
        uint32_t ll = uint32_t(b.read(unsigned(w.literal_lengths.log)));
        uint32_t of = uint32_t(b.read(unsigned(w.offsets.log)));
        uint32_t ml = uint32_t(b.read(unsigned(w.match_lengths.log)));
        b.reload();

        // The repeat offsets live in locals for the loop, since byte stores
        // through the output pointer could alias the workspace's copy.
        uint32_t rep0 = w.repeat[0], rep1 = w.repeat[1], rep2 = w.repeat[2];
        // Short literal runs are copied in 16-byte steps, reading up to 32
        // bytes past their start: the literal buffer has that slack, and
        // literals stored raw in the input have it unless they end near the
        // input's end, where they are copied to the buffer first.
        if (lits != literals.data && input.data() + input.size() - (lits + lit_count) < copy_slack) {
            if (!literal_room(int64_t(lit_count))) return false;
            std::memcpy(literals.data, lits, lit_count);
            lits = literals.data;
        }
        const uint8_t* lit_end = lits + lit_count;
        // A block regenerates at most block_max bytes: room for them once,
        // then the loop keeps its output pointer in a register (a store
        // through it could otherwise alias out's members and force them to
        // be reloaded every sequence).
        const int64_t block_room = std::min<int64_t>(block_max, limit - out.length);
        if (!room(block_room)) return false;
        uint8_t* op = out.data + out.length;
        uint8_t* const oend = op + block_room;
        const uint8_t* const frame_base = out.data + frame_start;
        // One sequence; false when it does not fit its literals or output.
        // The last sequence reads no state updates: `last` says which this is.
        auto sequence = [&](auto& bits, auto last) __attribute__((always_inline)) {
            // The tables' codes were checked against their limits when built.
            const SequenceEntry lle = tables.literal_lengths.sequence[ll], ofe = tables.offsets.sequence[of],
                                mle = tables.match_lengths.sequence[ml];
            // After a reload 57 bits can be read: the extra bits (at most
            // 31, then 32) and the state updates (at most 26) mostly fit
            // together, and the window is refilled only where the bits left
            // may not cover what comes next. Asking the window rather than
            // adding up the codes' bit counts spares the sums.
            const uint64_t of_value = uint64_t(entry_base(ofe)) + bits.read(entry_extra(ofe));
            if (bits.needs_refill(32)) bits.reload();
            const uint32_t match = entry_base(mle) + uint32_t(bits.read(entry_extra(mle)));
            const uint32_t literal = entry_base(lle) + uint32_t(bits.read(entry_extra(lle)));
            if (bits.needs_refill(26)) bits.reload();

            // Codes 2 and up carry a new offset. Codes 0 and 1 name a repeat,
            // chosen by selects rather than branches, since repeats of
            // different kinds mix without a pattern; no literals shift the
            // choice by one (their code has base 0).
            uint64_t offset;
            if (of_value > 3) {
                offset = of_value - 3;
                rep2 = rep1;
                rep1 = rep0;
                rep0 = uint32_t(offset);
            } else {
                const uint64_t index = of_value + (entry_base(lle) == 0 ? 1 : 0);
                offset = index == 1 ? rep0 : index == 2 ? rep1 : index == 3 ? rep2 : uint64_t(rep0) - 1;
                rep2 = index >= 3 ? rep1 : rep2;
                rep1 = index == 1 ? rep1 : rep0;
                rep0 = uint32_t(offset);
            }
            if constexpr (!last) {
                ll = entry_baseline(lle) + uint32_t(bits.read(entry_bits(lle)));
                ml = entry_baseline(mle) + uint32_t(bits.read(entry_bits(mle)));
                of = entry_baseline(ofe) + uint32_t(bits.read(entry_bits(ofe)));
                bits.reload();
            }

            if (literal > size_t(lit_end - lits)) return false;
            if (int64_t(literal) + match > oend - op) return false;
            if (literal <= 32) {
                // The literals and the output both have slack past their ends. The second step only when needed: a store past the
                // literals would be overwritten by the match, and a later
                // load spanning both stores waits for them to complete.
                std::memcpy(op, lits, 16);
                if (literal > 16) std::memcpy(op + 16, lits + 16, 16);
            } else {
                std::memcpy(op, lits, literal);
            }
            lits += literal;
            op += literal;
            if (match) {
                if (offset == 0 || offset > uint64_t(op - frame_base)) return false;
                uint8_t* d = op;
                const uint8_t* src = d - offset;
                op += match;
                if (offset >= 16) {
                    // Most matches are 32 bytes or shorter: two 16-byte steps
                    // without a test, then a loop for the rest. The slack past
                    // the end takes the overrun.
                    std::memcpy(d, src, 16);
                    std::memcpy(d + 16, src + 16, 16);
                    if (match > 32) {
                        d += 32;
                        src += 32;
                        do {
                            std::memcpy(d, src, 16);
                            d += 16;
                            src += 16;
                        } while (d < op);
                    }
                } else if (offset >= 8) {
                    do {
                        std::memcpy(d, src, 8);
                        d += 8;
                        src += 8;
                    } while (d < op);
                } else if (offset == 1 || offset == 2 || offset == 4) {
                    // The pattern divides 8: one word holds it, stored from a
                    // register over and over (copying from the bytes just
                    // written would wait on each store in turn).
                    // Loaded and stored in the host's byte order alike.
                    uint64_t word;
                    if (offset == 1) {
                        word = src[0] * 0x0101010101010101ull;
                    } else if (offset == 2) {
                        uint16_t v;
                        std::memcpy(&v, src, 2);
                        word = v * 0x0001000100010001ull;
                    } else {
                        uint32_t v;
                        std::memcpy(&v, src, 4);
                        word = v * 0x0000000100000001ull;
                    }
                    do {
                        std::memcpy(d, &word, 8);
                        std::memcpy(d + 8, &word, 8);
                        d += 16;
                    } while (d < op);
                } else {
                    // The match repeats a pattern of `offset` bytes, so any
                    // multiple of the offset of at least 8 copies it too: the
                    // first (multiple - offset) bytes go one at a time, then
                    // 8-byte steps from that distance.
                    const uint32_t distance = uint32_t(offset) * ((8 + uint32_t(offset) - 1) / uint32_t(offset));
                    const uint32_t head = std::min<uint32_t>(match, distance - uint32_t(offset));
                    uint32_t i = 0;
                    for (; i < head; ++i) d[i] = src[i];
                    for (; i < match; i += 8) std::memcpy(d + i, d + i - distance, 8);
                }
            }
            return true;
        };
        // While the window stays 8 bytes or more above the stream's start
        // through a whole sequence (at most 89 bits, 12 bytes), every reload
        // is one step and no read passes the start: the unchecked reader.
        // Every way out of the loops meets below, so no call from inside them
        // takes the address of op or the repeat offsets, and these can stay
        // in registers.
        size_t left = sequences - 1;  // before the last one
        bool fits = true;
        {
            FastBackBits<Bmi2> fast{b.ptr, b.container, Bmi2 ? 64 - b.consumed : b.consumed};
            const uint8_t* const fast_end = b.start + 8 + 16;
            for (; left && fast.ptr >= fast_end; --left) {
                if (!sequence(fast, std::false_type{})) {
                    fits = false;
                    break;
                }
            }
            b.ptr = fast.ptr;
            b.container = fast.container;
            b.consumed = Bmi2 ? 64 - fast.count : fast.count;
        }
        for (; fits && left; --left) fits = sequence(b, std::false_type{});
        if (fits) fits = sequence(b, std::true_type{});
        w.repeat[0] = rep0;
        w.repeat[1] = rep1;
        w.repeat[2] = rep2;
        out.length = op - out.data;
        // A sequence that fails after the bitstream ran out failed on bits
        // past its start, which read as zero here.
        if (!fits || !b.exhausted_exactly()) {
            sequences_overrun = b.overflowed();
            return false;
        }
        return append(lits, size_t(lit_end - lits));
    }

    // Decodes one frame whose magic is at `pos`; `pos` moves past it.
    bool frame(size_t& pos) {
        const uint8_t* in = input.data();
        const size_t size = input.size();
        pos += 4;
        if (pos >= size) return false;
        const uint8_t descriptor = in[pos++];
        if (descriptor & 8) return false;
        const bool single_segment = descriptor & 0x20;
        const bool checksum = descriptor & 4;
        if (!single_segment) {
            if (pos >= size) return false;
            ++pos;  // the window descriptor: no window limit applies here
        }
        static constexpr int dictionary_bytes[4] = {0, 1, 2, 4};
        const int dict = dictionary_bytes[descriptor & 3];
        if (size - pos < size_t(dict)) return false;
        if (read_le_n(in + pos, uint32_t(dict)) != 0) return false;
        pos += size_t(dict);
        const int fcs_code = descriptor >> 6;
        const int fcs_bytes = fcs_code == 0 ? (single_segment ? 1 : 0) : (1 << fcs_code);
        if (size - pos < size_t(fcs_bytes)) return false;
        bool declared = fcs_bytes > 0;
        uint64_t content = 0;
        if (fcs_bytes == 8) {
            content = read_le64(in + pos);
        } else if (fcs_bytes) {
            content = read_le_n(in + pos, uint32_t(fcs_bytes)) + (fcs_bytes == 2 ? 256 : 0);
        }
        pos += size_t(fcs_bytes);
        if (declared) {
            if (content > content_size_max) return false;
            if (int64_t(content) > limit - out.length) return false;
            if (content > 0 && !out.reserve(out.length + int64_t(content) + copy_slack)) return false;
        }

        w.reset();
        frame_start = out.length;
        for (;;) {
            if (size - pos < 3) return false;
            const uint32_t header = read_le24(in + pos);
            pos += 3;
            const bool last = header & 1;
            const int type = (header >> 1) & 3;
            const size_t block_size = header >> 3;
            if (type == 0) {
                if (size - pos < block_size) return false;
                if (!append(in + pos, block_size)) return false;
                pos += block_size;
            } else if (type == 1) {
                if (size - pos < 1) return false;
                if (!room(int64_t(block_size))) return false;
                std::memset(out.data + out.length, in[pos], block_size);
                out.length += int64_t(block_size);
                pos += 1;
            } else if (type == 2) {
                if (block_size == 0 || block_size > size_t(block_max) || size - pos < block_size)
                    return false;
#if TW_CODECS_BMI2
                const bool decoded = has_bmi2() ? decode_block_bmi2({in + pos, block_size})
                                                : decode_block({in + pos, block_size});
#else
                const bool decoded = decode_block({in + pos, block_size});
#endif
                if (!decoded) return false;
                pos += block_size;
            } else {
                return false;
            }
            if (last) break;
        }
        // The checksum is skipped unverified; a stream cut before it still
        // counts as whole.
        if (checksum) pos = size - pos < 4 ? size : pos + 4;
        if (declared && uint64_t(out.length - frame_start) != content) return false;
        return true;
    }

    bool run() {
        size_t pos = 0;
        const size_t size = input.size();
        while (pos < size) {
            if (size - pos < 4) return false;
            const uint32_t magic = read_le32(input.data() + pos);
            if ((magic & 0xFFFFFFF0u) == skippable_magic) {
                if (size - pos < 8) return false;
                const uint64_t length = read_le32(input.data() + pos + 4);
                if (length >= size - pos - 8) return true;
                pos += 8 + size_t(length);
            } else if (magic == frame_magic) {
                if (!frame(pos)) return false;
            } else {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

bool decompress(std::span<const uint8_t> input, ByteArray& out, int64_t limit, Allocator& scratch,
                Refusal* why) {
    if (why) *why = Refusal::other;
    if (limit < out.length) limit = out.length;
    void* block = scratch.allocate(sizeof(Workspace));
    if (!block) {
        out.free();
        return false;
    }
    Workspace* w = new (block) Workspace();
    Decoder d{input, out, limit, *w, ByteArray{}};
    d.literals.allocator = &scratch;
    const bool ok = d.run();
    d.literals.free();
    scratch.release(block, sizeof(Workspace));
    if (!ok) out.free();
    if (why)
        *why = ok                       ? Refusal::none
               : d.sequences_overrun   ? Refusal::sequences_overrun
               : d.literals_unconsumed ? Refusal::literals_unconsumed
                                       : Refusal::other;
    return ok;
}

}  // namespace tarnwick::codecs::zstd
