// CCITT fax rows. Runs are found with one look-up of the next 13 bits (the
// longest code is 13 bits) in a table per colour built once from the T.4
// code lists; two-dimensional rows follow T.4's coding against the changing
// elements of the row above, which T.6 uses for every row.
#include <algorithm>
#include <array>

#include "tarnwick/image/codecs/fax.h"

namespace tarnwick {

namespace {

// One code word as text, first bit first. Leading zeros count towards its length, which is why it
// is not stored as a number: "0111" and "00111" are different codes.
struct Code {
    uint16_t run;
    const char* bits;
};

// Runs of 0 to 63 end a run; the multiples of 64 are make-up codes and must be followed by a
// terminating one.
constexpr Code kWhite[] = {
    {0, "00110101"}, {1, "000111"}, {2, "0111"}, {3, "1000"}, {4, "1011"}, {5, "1100"},
    {6, "1110"}, {7, "1111"}, {8, "10011"}, {9, "10100"}, {10, "00111"}, {11, "01000"},
    {12, "001000"}, {13, "000011"}, {14, "110100"}, {15, "110101"}, {16, "101010"},
    {17, "101011"}, {18, "0100111"}, {19, "0001100"}, {20, "0001000"}, {21, "0010111"},
    {22, "0000011"}, {23, "0000100"}, {24, "0101000"}, {25, "0101011"}, {26, "0010011"},
    {27, "0100100"}, {28, "0011000"}, {29, "00000010"}, {30, "00000011"}, {31, "00011010"},
    {32, "00011011"}, {33, "00010010"}, {34, "00010011"}, {35, "00010100"}, {36, "00010101"},
    {37, "00010110"}, {38, "00010111"}, {39, "00101000"}, {40, "00101001"}, {41, "00101010"},
    {42, "00101011"}, {43, "00101100"}, {44, "00101101"}, {45, "00000100"}, {46, "00000101"},
    {47, "00001010"}, {48, "00001011"}, {49, "01010010"}, {50, "01010011"}, {51, "01010100"},
    {52, "01010101"}, {53, "00100100"}, {54, "00100101"}, {55, "01011000"}, {56, "01011001"},
    {57, "01011010"}, {58, "01011011"}, {59, "01001010"}, {60, "01001011"}, {61, "00110010"},
    {62, "00110011"}, {63, "00110100"}, {64, "11011"}, {128, "10010"}, {192, "010111"},
    {256, "0110111"}, {320, "00110110"}, {384, "00110111"}, {448, "01100100"},
    {512, "01100101"}, {576, "01101000"}, {640, "01100111"}, {704, "011001100"},
    {768, "011001101"}, {832, "011010010"}, {896, "011010011"}, {960, "011010100"},
    {1024, "011010101"}, {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"},
    {1280, "011011001"}, {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"},
    {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"}, {1728, "010011011"},
};

// The 13-bit codes, from 512 up, set the width of the look-up: shortening the 13 bits in fill()
// and decode_fax_run would lose them.
constexpr Code kBlack[] = {
    {0, "0000110111"}, {1, "010"}, {2, "11"}, {3, "10"}, {4, "011"}, {5, "0011"},
    {6, "0010"}, {7, "00011"}, {8, "000101"}, {9, "000100"}, {10, "0000100"},
    {11, "0000101"}, {12, "0000111"}, {13, "00000100"}, {14, "00000111"}, {15, "000011000"},
    {16, "0000010111"}, {17, "0000011000"}, {18, "0000001000"}, {19, "00001100111"},
    {20, "00001101000"}, {21, "00001101100"}, {22, "00000110111"}, {23, "00000101000"},
    {24, "00000010111"}, {25, "00000011000"}, {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
    {64, "0000001111"}, {128, "000011001000"}, {192, "000011001001"}, {256, "000001011011"},
    {320, "000000110011"}, {384, "000000110100"}, {448, "000000110101"},
    {512, "0000001101100"}, {576, "0000001101101"}, {640, "0000001001010"},
    {704, "0000001001011"}, {768, "0000001001100"}, {832, "0000001001101"},
    {896, "0000001110010"}, {960, "0000001110011"}, {1024, "0000001110100"},
    {1088, "0000001110101"}, {1152, "0000001110110"}, {1216, "0000001110111"},
    {1280, "0000001010010"}, {1344, "0000001010011"}, {1408, "0000001010100"},
    {1472, "0000001010101"}, {1536, "0000001011010"}, {1600, "0000001011011"},
    {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Make-up codes of 1792 to 2560, the same for both colours.
constexpr Code kExtended[] = {
    {1792, "00000001000"}, {1856, "00000001100"}, {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// What the look-up gives for 13 bits of input: how many of them belong to the code, and the run it
// stands for.
struct RunEntry {
    uint8_t length = 0;  // 0: no code begins with these bits
    uint16_t run = 0;
};

struct RunTables {
    std::array<RunEntry, 8192> white, black;

    // Enters each code at every 13-bit value that begins with it, so that the bits after the code
    // do not matter to the look-up. No code is the beginning of another in the same table, so the
    // ranges do not overlap.
    static void fill(std::array<RunEntry, 8192>& table, const Code* codes, size_t n) {
        for (size_t c = 0; c < n; ++c) {
            uint32_t value = 0, length = 0;
            for (const char* p = codes[c].bits; *p; ++p) value = value << 1 | uint32_t(*p - '0'), ++length;
            // Black 3 is "10": value 2 and length 2 give first = 2 << 11 = 4096 and count = 2048,
            // so slots 4096 to 6143 hold it.
            const uint32_t first = value << (13 - length), count = 1u << (13 - length);
            for (uint32_t i = 0; i < count; ++i) table[first + i] = {uint8_t(length), codes[c].run};
        }
    }
    // The extended codes go into both tables, so a run's look-up needs only the table of its
    // colour. Slots that no code claims keep length 0, which decode_fax_run takes as an error.
    RunTables() {
        fill(white, kWhite, std::size(kWhite));
        fill(white, kExtended, std::size(kExtended));
        fill(black, kBlack, std::size(kBlack));
        fill(black, kExtended, std::size(kExtended));
    }
};

const RunTables& run_tables() {
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static const RunTables tables;
    return tables;
}

const std::array<uint8_t, 256>& reversed_bytes() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            // Bit b moves to bit 7 - b: 0x06 becomes 0x60.
            for (int b = 0; b < 8; ++b) r = uint8_t(r | ((i >> b) & 1) << (7 - b));
            t[i] = r;
        }
        return t;
    }();
    return table;
}

// Reads bits at a position counted from the start of the block. It borrows the data, which must
// outlive it. skip() does not check the end, so the position may pass it; peek() then gives zeros
// and at_end() stays true.
class FaxBitReader {
public:
    FaxBitReader(std::span<const uint8_t> data, bool reversed)
        : data_(data), flip_(reversed ? reversed_bytes().data() : nullptr) {}

    bool at_end() const { return pos_ >= uint64_t(data_.size()) * 8; }
    uint64_t pos() const { return pos_; }
    void skip(uint32_t n) { pos_ += n; }
    // Rounds up to a byte boundary: 13 becomes 16, and 16 stays 16.
    void align() { pos_ = (pos_ + 7) & ~uint64_t(7); }

    // The next n (at most 24) bits, most significant first; past the end 0.
    uint32_t peek(uint32_t n) const {
        const uint64_t byte = pos_ >> 3;
        uint32_t window = 0;
        // Four bytes hold 32 bits, of which up to 7 are dropped for the offset within the first
        // byte. At least 25 remain, enough for the 24 allowed. n must not be 0, as the shift below
        // would then be by 32.
        for (uint64_t i = 0; i < 4; ++i) window = window << 8 | byte_at(byte + i);
        return (window << (pos_ & 7)) >> (32 - n);
    }

private:
    uint32_t byte_at(uint64_t i) const {
        if (i >= data_.size()) return 0;
        return flip_ ? flip_[data_[i]] : data_[i];
    }

    std::span<const uint8_t> data_;
    // Null when the bits are already most significant first; otherwise points into the static
    // table, so it needs no owner.
    const uint8_t* flip_;
    uint64_t pos_ = 0;
};

// A run of one colour: make-up codes until a terminating one. -1 on failure.
int64_t decode_fax_run(FaxBitReader& in, bool black) {
    const std::array<RunEntry, 8192>& table = black ? run_tables().black : run_tables().white;
    int64_t total = 0;
    for (;;) {
        if (in.at_end()) return -1;
        const RunEntry e = table[in.peek(13)];
        if (e.length == 0) return -1;
        in.skip(e.length);
        total += e.run;
        // White 200 is coded as 192 then 8: the first entry is 64 or more and the loop goes on,
        // the second ends it. An exact multiple such as 64 still needs the terminating code for 0.
        if (e.run < 64) return total;
    }
}

// Run ends past the row's width (at most two runs' worth, so they fit 32
// bits) are kept until the row ends; then, as libtiff mends such a row, the
// runs that end past it are taken back and the row is finished in white.
// The mended row is the next row's reference.
void mend_fax_row(int32_t width, std::vector<int32_t>& changes) {
    // Even entries of `changes` turn the row black and odd ones turn it white. With width 100,
    // {40, 70, 130} becomes {40, 70, 100}.
    if (changes.empty() || changes.back() <= width) return;
    while (!changes.empty() && changes.back() > width) changes.pop_back();
    const int32_t a0 = changes.empty() ? 0 : changes.back();
    if (a0 == width) return;
    // An odd count means the row is black from a0 on. Repeating a0 turns it white at once: {40,
    // 130} with width 100 becomes {40, 40, 100}. Without it the entry at the width would end a
    // black run instead.
    if (changes.size() & 1) changes.push_back(a0);  // a black run of none
    changes.push_back(width);
}

// Appends the row's changes to `changes`, which the caller has emptied. Runs alternate from white,
// so a row that begins black opens with a white run of 0 and has its first change at 0.
bool decode_fax_row_1d(FaxBitReader& in, int32_t width, std::vector<int32_t>& changes) {
    int64_t pos = 0;
    bool black = false;
    while (pos < width) {
        const int64_t run = decode_fax_run(in, black);
        if (run < 0) return false;
        pos += run;
        changes.push_back(int32_t(std::min<int64_t>(pos, int64_t(width) + 2 * 2560 + 1728)));
        black = !black;
    }
    mend_fax_row(width, changes);
    return true;
}

// Each round reads one mode code and moves a0, the position reached so far, until it covers the
// width. `ref` holds the changes of the row above in ascending order, none past the width.
bool decode_fax_row_2d(FaxBitReader& in, int32_t width, const std::vector<int32_t>& ref,
                       std::vector<int32_t>& changes) {
    // Starts left of the first pixel, so that a change at 0 in the row above can still be b1,
    // which must lie strictly right of a0.
    int32_t a0 = -1;
    bool black = false;
    size_t bi = 0;
    const size_t n = ref.size();
    while (a0 < width) {
        // The search steps back one entry because a negative vertical offset can bring an earlier
        // change back into reach. With ref {10, 12}, black and b1 = 12, an offset of -3 sets a0 to
        // 9, and the next b1 is 10. One step is enough: the entry two back was already at or left
        // of the old a0.
        size_t k = bi > 0 ? bi - 1 : 0;
        const size_t parity = black ? 1 : 0;
        while (k < n && (ref[k] <= a0 || (k & 1) != parity)) ++k;
        bi = k;
        // Changes missing from the row above count as lying at the width.
        const int32_t b1 = k < n ? ref[k] : width;
        const int32_t b2 = k + 1 < n ? ref[k + 1] : width;
        const uint32_t bits = in.peek(12);
        // Stands for "no vertical code"; real offsets are -3 to 3.
        int vertical = 100;
        // The mode codes are told apart by their leading bits, the longest being 7: 000011
        // followed by zeros gives bits = 192, and 192 >> 6 is 3, an offset of +2.
        if (bits >> 11 == 1) in.skip(1), vertical = 0;
        else if (bits >> 9 == 3) in.skip(3), vertical = 1;
        else if (bits >> 9 == 2) in.skip(3), vertical = -1;
        else if (bits >> 9 == 1) {  // horizontal
            in.skip(3);
            // Two runs are read, the current colour first, so the colour after them is the same as
            // before and `black` is not flipped.
            const int64_t r1 = decode_fax_run(in, black);
            if (r1 < 0) return false;
            const int64_t r2 = decode_fax_run(in, !black);
            if (r2 < 0) return false;
            const int64_t limit = int64_t(width) + 2 * 2560 + 1728;
            const int32_t a1 = int32_t(std::min<int64_t>(limit, std::max(a0, 0) + r1));
            const int32_t a2 = int32_t(std::min<int64_t>(limit, a1 + r2));
            changes.push_back(a1);
            changes.push_back(a2);
            a0 = a2;
        } else if (bits >> 8 == 1) {  // pass
            in.skip(4);
            // The run goes on beneath a whole run of the row above. No change is recorded and the
            // colour stays, so a row ended this way may have no entry at the width.
            a0 = b2;
        } else if (bits >> 6 == 3) in.skip(6), vertical = 2;
        else if (bits >> 6 == 2) in.skip(6), vertical = -2;
        else if (bits >> 5 == 3) in.skip(7), vertical = 3;
        else if (bits >> 5 == 2) in.skip(7), vertical = -3;
        else return false;  // end of line, extension codes, or nothing
        if (vertical != 100) {
            // A change to the left of a0 is a bad code to libtiff, which
            // stops there; one right of the row's end is mended below.
            const int32_t a1 = b1 + vertical;
            if (a1 < std::max(a0, 0)) return false;
            changes.push_back(a1);
            a0 = a1;
            black = !black;
        }
        // Data that runs out is an error only while the row is unfinished; the last row may end on
        // the last bit.
        if (in.at_end() && a0 < width) return false;
    }
    mend_fax_row(width, changes);
    return true;
}

// Skips fill bits up to an end-of-line code and consumes it (T.4 only).
void sync_fax_eol(FaxBitReader& in) {
    // An end-of-line code is eleven zeros and a one, so 12 bits with the value 1. Zeros are
    // dropped one at a time until it lines up: four fill bits take four rounds. Anything else
    // leaves the position alone, so rows without the code are read too. The count bounds how much
    // fill is passed.
    for (int i = 0; i < 65; ++i) {
        const uint32_t bits = in.peek(12);
        if (bits == 1) {
            in.skip(12);
            return;
        }
        if (bits != 0) return;
        in.skip(1);
    }
}

// Only sets bits, so the row must come in as zeros. Black is 1, and the leftmost pixel is the top
// bit: x = 10 sets 0x20 in row[1].
void fill_fax_row(const std::vector<int32_t>& changes, int32_t width, uint8_t* row) {
    for (size_t k = 0; k < changes.size(); k += 2) {
        const int32_t from = std::clamp(changes[k], 0, width);
        // A last black run without an end reaches the row's edge.
        const int32_t to = k + 1 < changes.size() ? std::clamp(changes[k + 1], 0, width) : width;
        for (int32_t x = from; x < to; ++x) row[x >> 3] = uint8_t(row[x >> 3] | 0x80 >> (x & 7));
    }
}

}  // namespace

// Mode 0 has one-dimensional rows starting on byte boundaries, mode 1 rows that may follow an
// end-of-line code, and other modes purely two-dimensional rows. The first bad row ends the
// decoding with false; `out` then has its full size, holding the rows before it and zeros from
// there on.
bool decode_fax_block(std::span<const uint8_t> block, uint32_t width, uint32_t rows, int mode,
                      uint32_t t4_options, bool reversed, std::vector<uint8_t>& out) {
    const size_t row_bytes = (size_t(width) + 7) / 8;
    out.assign(row_bytes * rows, 0);
    if (width == 0) return true;
    // Changing positions are signed 32-bit; wider rows cannot be described.
    if (width > uint32_t(INT32_MAX) - 3) return false;
    // Entries of the row above never exceed the width, so with the bound just checked b1 + 3 still
    // fits 32 bits.
    const int32_t w = int32_t(width);
    FaxBitReader in(block, reversed);
    // The first row is coded against an all-white row, whose only change is at the width.
    std::vector<int32_t> ref{w}, changes;
    changes.reserve(64);
    for (uint32_t r = 0; r < rows; ++r) {
        changes.clear();
        bool ok;
        if (mode == 0) {
            if (r > 0) in.align();
            ok = decode_fax_row_1d(in, w, changes);
        } else if (mode == 1) {
            sync_fax_eol(in);
            bool one_d = true;
            // With this option a bit after the end-of-line code tells how the row is coded: 1 for
            // one-dimensional, 0 for against the row above.
            if (t4_options & 1) {
                one_d = in.peek(1) == 1;
                in.skip(1);
            }
            ok = one_d ? decode_fax_row_1d(in, w, changes) : decode_fax_row_2d(in, w, ref, changes);
        } else {
            ok = decode_fax_row_2d(in, w, ref, changes);
        }
        if (!ok) return false;
        fill_fax_row(changes, w, out.data() + row_bytes * r);
        // The finished row becomes the reference. Swapping keeps both buffers' memory for the rows
        // to come, and clear() at the top of the loop empties the old one.
        ref.swap(changes);
        // Gives a row that pass codes ended a change at the width, as the first reference row has.
        if (ref.empty() || ref.back() < w) ref.push_back(w);
    }
    return true;
}

}  // namespace tarnwick
