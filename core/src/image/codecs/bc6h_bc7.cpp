// BC6H and BC7 blocks, bit for bit as Direct3D 11 block compression defines
// them. Reserved modes are refused rather than decoded to zeros, so a corrupt
// file shows as an error instead of a black picture.
#include <cstring>

#include "bc_tables.h"
#include "half_float.h"
#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/image/codecs/bc_blocks.h"

namespace tarnwick {

namespace {

// The block as a 128-bit number, read least significant bit first.
struct Bits128 {
    // The first eight bytes of the block land in `lo` and the last eight in `hi`, so stream bit 64
    // is the lowest bit of `hi`.
    uint64_t lo = 0, hi = 0;
    uint32_t pos = 0;

    explicit Bits128(const uint8_t* p) : lo(codecs::read_le64(p)), hi(codecs::read_le64(p + 8)) {}
    // Random access by absolute position. It leaves `pos` alone, so a caller that mixes it with
    // read() has to set `pos` itself.
    uint32_t bit(uint32_t at) const {
        if (at >= 128) return 0;
        return at < 64 ? uint32_t(lo >> at) & 1 : uint32_t(hi >> (at - 64)) & 1;
    }
    // `count` (at most 32) bits from the current position.
    uint32_t read(uint32_t count) {
        if (count == 0) return 0;
        // Position 0 has its own branch below because `hi << 64` would be undefined. The last
        // branch joins both halves, for a field that straddles bit 64.
        uint64_t v;
        if (pos >= 128) v = 0;
        else if (pos >= 64) v = hi >> (pos - 64);
        else if (pos == 0) v = lo;
        else v = lo >> pos | hi << (64 - pos);
        pos += count;
        // The mask is built in 64 bits so that a count of 32 does not shift a 32-bit one out of
        // range.
        return uint32_t(v & ((uint64_t(1) << count) - 1));
    }
};

// Interpolation weights in 64ths for 2-, 3- and 4-bit indices. Each table is symmetric: entries at
// equal distance from the two ends add up to 64, as 21 + 43 do.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Any width other than 2 or 3 gets the 16-entry table, so callers must pass only 2, 3 or 4.
inline const uint8_t* weights_for(uint32_t bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// ---- BC7 ----

struct Bc7Mode {
    // Widths in bits of the header fields that follow the mode bits, in stream order; 0 means the
    // mode lacks the field.
    uint8_t subsets, partition_bits, rotation_bits, selection_bits;
    // Endpoint widths are per channel and exclude the p-bit. An `alpha_bits` of 0 makes the block
    // opaque, and a nonzero `index2_bits` means a second index per texel, so that colour and alpha
    // interpolate separately.
    uint8_t colour_bits, alpha_bits, pbits, index_bits, index2_bits;
};

// P-bits: the count per block (per endpoint for modes 0, 3, 6, 7; one per
// subset for mode 1).
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 6, 3, 0}, {2, 6, 0, 0, 6, 0, 2, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 4, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 2, 4, 0}, {2, 6, 0, 0, 5, 5, 4, 2, 0},
};

// Widens to eight bits by repeating the top bits below the value, so that full scale stays full
// scale: 5-bit 31 gives 248 | 7 = 255, and 22 gives 176 | 5 = 181. Widths 1 to 3 would make the
// right shift negative; the mode table starts at 5 once p-bits are added.
inline uint8_t unquantize7(uint32_t v, uint32_t bits) {
    if (bits == 0) return 0;
    if (bits >= 8) return uint8_t(v);
    return uint8_t(v << (8 - bits) | v >> (2 * bits - 8));
}

// The 32 rounds to nearest. Weight 0 returns `e0` exactly and weight 64 returns `e1`.
inline uint8_t interpolate8(uint32_t e0, uint32_t e1, uint32_t w) {
    return uint8_t(((64 - w) * e0 + w * e1 + 32) >> 6);
}

// ---- BC6H ----

enum Field : uint8_t { NA = 0, RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ, D };

struct Segment {
    // A Field value. NA is zero, so the unfilled tail of a mode's layout array ends the list by
    // itself.
    uint8_t field;
    uint8_t first;  // the bit of the field the first stream bit goes to
    // May be below `first`, in which case the bits arrive high to low: {RW, 15, 10} sends the
    // first stream bit to bit 15 and the sixth to bit 10.
    uint8_t last;   // the bit of the field the last stream bit goes to
};

struct Bc6Mode {
    uint8_t mode_bits;
    // When set, every endpoint but the first is stored as a signed difference from the first.
    bool transformed;
    bool two_regions;
    // Width of the first endpoint (RW, GW, BW), and the precision at which all endpoints are
    // unquantised.
    uint8_t endpoint_bits;
    // Stored width of the other endpoints for red, green and blue. Modes that are not transformed
    // repeat the full endpoint width here.
    uint8_t delta_bits[3];
    Segment layout[24];
};

// The fourteen modes in the order of their 2- or 5-bit mode value; the
// layouts list the header fields in stream order after the mode bits.
constexpr Bc6Mode kBc6Modes[14] = {
    {2, true, true, 10, {5, 5, 5},
     {{GY, 4, 4}, {BY, 4, 4}, {BZ, 4, 4}, {RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4},
      {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1},
      {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}}},
    {2, true, true, 7, {6, 6, 6},
     {{GY, 5, 5}, {GZ, 4, 5}, {RW, 0, 6}, {BZ, 0, 1}, {BY, 4, 4}, {GW, 0, 6}, {BY, 5, 5},
      {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 6}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 5},
      {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5},
      {D, 0, 4}}},
    {5, true, true, 11, {5, 4, 4},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 4}, {RW, 10, 10}, {GY, 0, 3}, {GX, 0, 3},
      {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3},
      {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}}},
    {5, true, true, 11, {4, 5, 4},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {GZ, 4, 4}, {GY, 0, 3},
      {GX, 0, 4}, {GW, 10, 10}, {GZ, 0, 3}, {BX, 0, 3}, {BW, 10, 10}, {BZ, 1, 1}, {BY, 0, 3},
      {RY, 0, 3}, {BZ, 0, 0}, {BZ, 2, 2}, {RZ, 0, 3}, {GY, 4, 4}, {BZ, 3, 3}, {D, 0, 4}}},
    {5, true, true, 11, {4, 4, 5},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 10, 10}, {BY, 4, 4}, {GY, 0, 3},
      {GX, 0, 3}, {GW, 10, 10}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BW, 10, 10}, {BY, 0, 3},
      {RY, 0, 3}, {BZ, 1, 2}, {RZ, 0, 3}, {BZ, 4, 4}, {BZ, 3, 3}, {D, 0, 4}}},
    {5, true, true, 9, {5, 5, 5},
     {{RW, 0, 8}, {BY, 4, 4}, {GW, 0, 8}, {GY, 4, 4}, {BW, 0, 8}, {BZ, 4, 4}, {RX, 0, 4},
      {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4}, {BZ, 1, 1},
      {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3}, {D, 0, 4}}},
    {5, true, true, 8, {6, 5, 5},
     {{RW, 0, 7}, {GZ, 4, 4}, {BY, 4, 4}, {GW, 0, 7}, {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 7},
      {BZ, 3, 4}, {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0}, {GZ, 0, 3}, {BX, 0, 4},
      {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 5}, {RZ, 0, 5}, {D, 0, 4}}},
    {5, true, true, 8, {5, 6, 5},
     {{RW, 0, 7}, {BZ, 0, 0}, {BY, 4, 4}, {GW, 0, 7}, {GY, 5, 5}, {GY, 4, 4}, {BW, 0, 7},
      {GZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3},
      {BX, 0, 4}, {BZ, 1, 1}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3},
      {D, 0, 4}}},
    {5, true, true, 8, {5, 5, 6},
     {{RW, 0, 7}, {BZ, 1, 1}, {BY, 4, 4}, {GW, 0, 7}, {BY, 5, 5}, {GY, 4, 4}, {BW, 0, 7},
      {BZ, 5, 5}, {BZ, 4, 4}, {RX, 0, 4}, {GZ, 4, 4}, {GY, 0, 3}, {GX, 0, 4}, {BZ, 0, 0},
      {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 4}, {BZ, 2, 2}, {RZ, 0, 4}, {BZ, 3, 3},
      {D, 0, 4}}},
    {5, false, true, 6, {6, 6, 6},
     {{RW, 0, 5}, {GZ, 4, 4}, {BZ, 0, 1}, {BY, 4, 4}, {GW, 0, 5}, {GY, 5, 5}, {BY, 5, 5},
      {BZ, 2, 2}, {GY, 4, 4}, {BW, 0, 5}, {GZ, 5, 5}, {BZ, 3, 3}, {BZ, 5, 5}, {BZ, 4, 4},
      {RX, 0, 5}, {GY, 0, 3}, {GX, 0, 5}, {GZ, 0, 3}, {BX, 0, 5}, {BY, 0, 3}, {RY, 0, 5},
      {RZ, 0, 5}, {D, 0, 4}}},
    {5, false, false, 10, {10, 10, 10},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 9}, {GX, 0, 9}, {BX, 0, 9}}},
    {5, true, false, 11, {9, 9, 9},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 8}, {RW, 10, 10}, {GX, 0, 8}, {GW, 10, 10},
      {BX, 0, 8}, {BW, 10, 10}}},
    {5, true, false, 12, {8, 8, 8},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 7}, {RW, 11, 10}, {GX, 0, 7}, {GW, 11, 10},
      {BX, 0, 7}, {BW, 11, 10}}},
    {5, true, false, 16, {4, 4, 4},
     {{RW, 0, 9}, {GW, 0, 9}, {BW, 0, 9}, {RX, 0, 3}, {RW, 15, 10}, {GX, 0, 3}, {GW, 15, 10},
      {BX, 0, 3}, {BW, 15, 10}}},
};

// Per mode, the field and field bit that each header bit position feeds
// (field NA for the mode bits and past the header). Built once.
struct Bc6Layout {
    // 82 entries cover the longest header, that of the two-region modes; one-region headers stop
    // at 65.
    uint8_t field[82];
    uint8_t bit[82];
    uint8_t header_end;
};

struct Bc6Layouts {
    Bc6Layout modes[14];
    Bc6Layouts() {
        for (int m = 0; m < 14; ++m) {
            const Bc6Mode& mode = kBc6Modes[m];
            Bc6Layout& l = modes[m];
            // Zero is NA, so any position that no segment claims below stays marked as unassigned.
            std::memset(&l, 0, sizeof l);
            uint32_t pos = mode.mode_bits;
            for (const Segment& s : mode.layout) {
                if (s.field == NA) break;
                const int step = s.last >= s.first ? 1 : -1;
                // The end test sits after the write, so a segment with equal `first` and `last`
                // still places its one bit, and both directions include `last`.
                for (int b = s.first;; b += step) {
                    if (pos < 82) {
                        l.field[pos] = s.field;
                        l.bit[pos] = uint8_t(b);
                    }
                    ++pos;
                    if (b == s.last) break;
                }
            }
            l.header_end = uint8_t(pos);
        }
    }
};

const Bc6Layouts& bc6_layouts() {
    // Built on the first call; C++ guarantees that concurrent first calls construct it just once.
    static const Bc6Layouts layouts;
    return layouts;
}

// Reads the low `bits` bits as two's complement. Flipping the sign bit and subtracting it does the
// work: 5-bit 31 becomes 15, then 15 - 16 = -1. Widths 0 and 32 up return the value unchanged,
// which keeps the shifts valid.
inline int32_t sign_extend(uint32_t v, uint32_t bits) {
    if (bits >= 32 || bits == 0) return int32_t(v);
    const uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1;
    return int32_t((v ^ m) - m);
}

inline int32_t unquantize6(int32_t c, uint32_t p, bool is_signed) {
    // Unsigned values stretch to 0..0xFFFF. Zero and the largest code are mapped exactly, and
    // others go to the middle of their step: at 10 bits, 512 becomes 32800.
    if (!is_signed) {
        if (p >= 15) return c;
        if (c == 0) return 0;
        if (c == int32_t((1u << p) - 1)) return 0xFFFF;
        return int32_t(((uint32_t(c) << 16) + 0x8000) >> p);
    }
    if (p >= 16) return c;
    if (c == 0) return 0;
    const bool neg = c < 0;
    const int32_t m = neg ? -c : c;
    // Signed values are scaled by magnitude, with 0x7FFF as the limit. At 10 bits both -511 and
    // -512 give -0x7FFF, so the range is symmetric.
    int32_t q;
    if (m >= int32_t((1u << (p - 1)) - 1)) q = 0x7FFF;
    else q = int32_t(((uint32_t(m) << 15) + 0x4000) >> (p - 1));
    return neg ? -q : q;
}

// Turns an interpolated value into the bits of a half float. The unsigned factor 31/64 takes
// 0xFFFF to 0x7BFF, the largest finite half. Signed input uses 31/32 on the magnitude and then
// sets the sign bit, since halves are not two's complement; a small negative that scales to zero
// comes out as plain zero.
inline uint16_t finish6(int32_t v, bool is_signed) {
    if (!is_signed) return uint16_t((v * 31) >> 6);
    const int32_t s = v < 0 ? -((-v * 31) >> 5) : (v * 31) >> 5;
    return s < 0 ? uint16_t(0x8000 | (-s & 0x7FFF)) : uint16_t(s);
}

}  // namespace

// Reads 16 bytes without checking, so the caller vouches for the length. The fields are consumed
// strictly in stream order, because each read starts where the last one ended. On false, `out` is
// untouched.
bool bc7_block_into(const uint8_t* block, Rgba8Block& out) {
    const uint8_t first = block[0];
    // This test must precede the count of trailing zeros, which is undefined for zero.
    if (first == 0) return false;
    // The mode is the number of zero bits below the first set bit: 0x40 is mode 6, and reading
    // resumes at bit 7.
    const uint32_t mode_index = uint32_t(__builtin_ctz(first));
    const Bc7Mode& mode = kBc7Modes[mode_index];
    Bits128 bits(block);
    bits.pos = mode_index + 1;
    const uint32_t partition = bits.read(mode.partition_bits);
    const uint32_t rotation = bits.read(mode.rotation_bits);
    const uint32_t selection = bits.read(mode.selection_bits);
    const uint32_t endpoints = mode.subsets * 2u;

    // Three subsets of two endpoints at most; subset s owns rows 2s and 2s + 1.
    uint32_t e[6][4];  // endpoint, channel
    // The stream groups by channel, not by endpoint: every red value, then every green, then every
    // blue, then alpha.
    for (uint32_t ch = 0; ch < 3; ++ch)
        for (uint32_t k = 0; k < endpoints; ++k) e[k][ch] = bits.read(mode.colour_bits);
    for (uint32_t k = 0; k < endpoints; ++k) e[k][3] = bits.read(mode.alpha_bits);
    uint32_t colour_bits = mode.colour_bits, alpha_bits = mode.alpha_bits;
    if (mode.pbits) {
        uint32_t p[6];
        for (uint32_t i = 0; i < mode.pbits; ++i) p[i] = bits.read(1);
        for (uint32_t k = 0; k < endpoints; ++k) {
            // Spreads the p-bits over the endpoints. With 2 bits for 4 endpoints, endpoints 0 and
            // 1 take the first and 2 and 3 the second; with equal counts each endpoint has its
            // own.
            const uint32_t pb = p[mode.pbits * k / endpoints];
            for (uint32_t ch = 0; ch < 3; ++ch) e[k][ch] = e[k][ch] << 1 | pb;
            if (alpha_bits) e[k][3] = e[k][3] << 1 | pb;
        }
        // The p-bit became the lowest bit of each value, so the widths must grow before
        // unquantising.
        ++colour_bits;
        if (alpha_bits) ++alpha_bits;
    }
    for (uint32_t k = 0; k < endpoints; ++k) {
        for (uint32_t ch = 0; ch < 3; ++ch) e[k][ch] = unquantize7(e[k][ch], colour_bits);
        e[k][3] = alpha_bits ? unquantize7(e[k][3], alpha_bits) : 255;
    }

    const uint8_t* subset_of = mode.subsets == 2   ? kBc7Partition2[partition].data()
                               : mode.subsets == 3 ? kBc7Partition3[partition]
                                                   : nullptr;
    // 16 matches no texel, so subsets that do not exist add no anchor.
    uint32_t anchor2 = 16, anchor3 = 16;
    if (mode.subsets == 2) anchor2 = kBc7Anchor2[partition];
    if (mode.subsets == 3) {
        anchor2 = kBc7Anchor3Second[partition];
        anchor3 = kBc7Anchor3Third[partition];
    }

    uint8_t idx[16], idx2[16];
    for (uint32_t i = 0; i < 16; ++i) {
        const bool anchor = i == 0 || i == anchor2 || i == anchor3;
        // An anchor's top index bit is implied to be zero and is not stored. Missing one would
        // shift every later index. In mode 6 the header ends at bit 65 and 16 * 4 - 1 = 63 index
        // bits fill the block exactly.
        idx[i] = uint8_t(bits.read(mode.index_bits - (anchor ? 1 : 0)));
    }
    // Modes with a second index set have one subset, so texel 0 is its only anchor. In the other
    // modes `idx2` stays unset and is not read.
    if (mode.index2_bits)
        for (uint32_t i = 0; i < 16; ++i) idx2[i] = uint8_t(bits.read(mode.index2_bits - (i == 0 ? 1 : 0)));

    const uint8_t* w_colour = weights_for(mode.index_bits);
    const uint8_t* w_alpha = w_colour;
    const uint8_t* colour_idx = idx;
    const uint8_t* alpha_idx = idx;
    if (mode.index2_bits) {
        alpha_idx = idx2;
        w_alpha = weights_for(mode.index2_bits);
        // Indices and weight tables must swap together, since in mode 4 the two sets differ in
        // width (2 and 3 bits).
        if (selection) {
            std::swap(colour_idx, alpha_idx);
            std::swap(w_colour, w_alpha);
        }
    }
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t s = subset_of ? subset_of[i] : 0;
        const uint32_t* a = e[2 * s];
        const uint32_t* b = e[2 * s + 1];
        const uint32_t wc = w_colour[colour_idx[i]], wa = w_alpha[alpha_idx[i]];
        std::array<uint8_t, 4>& t = out[i];
        t[0] = interpolate8(a[0], b[0], wc);
        t[1] = interpolate8(a[1], b[1], wc);
        t[2] = interpolate8(a[2], b[2], wc);
        t[3] = interpolate8(a[3], b[3], wa);
        // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It has to follow
        // interpolation, because the channel stored as alpha uses the alpha weights.
        if (rotation) std::swap(t[3], t[rotation - 1]);
    }
    return true;
}

Result<Rgba8Block> decode_bc7_block(std::span<const uint8_t> block) {
    // A longer span is accepted, and only its first 16 bytes are decoded.
    if (block.size() < 16) return Result<Rgba8Block>::failure("bc7: block shorter than 16 bytes");
    Rgba8Block out;
    if (!bc7_block_into(block.data(), out))
        return Result<Rgba8Block>::failure("bc7: reserved mode 8 (no mode bit set - corrupt block?)");
    return out;
}

// Returns null on success or a static message on failure. Every failure comes before the first
// write to `out`. The header is gathered bit by bit into fields, the fields become 16-bit-scale
// endpoints, and the indices then blend those.
const char* bc6h_block_into(const uint8_t* block, bool is_signed, RgbFloatBlock& out) {
    Bits128 bits(block);
    uint32_t mode_value = block[0] & 3;
    int mode_index;
    // With bit 1 clear the mode takes two bits; otherwise it takes five. Of the five-bit values,
    // 0x13, 0x17, 0x1B and 0x1F fall through to the error.
    if (!(block[0] & 2)) {
        mode_index = int(mode_value);  // 00 -> mode 1, 01 -> mode 2
    } else {
        mode_value = block[0] & 31;
        switch (mode_value) {
            case 0x02: mode_index = 2; break;
            case 0x06: mode_index = 3; break;
            case 0x0A: mode_index = 4; break;
            case 0x0E: mode_index = 5; break;
            case 0x12: mode_index = 6; break;
            case 0x16: mode_index = 7; break;
            case 0x1A: mode_index = 8; break;
            case 0x1E: mode_index = 9; break;
            case 0x03: mode_index = 10; break;
            case 0x07: mode_index = 11; break;
            case 0x0B: mode_index = 12; break;
            case 0x0F: mode_index = 13; break;
            default: return "bc6h: reserved mode bit pattern";
        }
    }
    const Bc6Mode& mode = kBc6Modes[mode_index];
    const Bc6Layout& layout = bc6_layouts().modes[mode_index];
    uint32_t f[14] = {};
    // What the indices leave of 128 bits: 16 * 3 - 2 = 46 for two regions, 16 * 4 - 1 = 63 for
    // one.
    const uint32_t header_end = mode.two_regions ? 82 : 65;
    for (uint32_t p = mode.mode_bits; p < header_end; ++p) {
        if (!bits.bit(p)) continue;
        if (layout.field[p] == NA) return "bc6h: malformed mode-descriptor bit encountered";
        f[layout.field[p]] |= 1u << layout.bit[p];
    }
    const uint32_t ep = mode.endpoint_bits;
    int32_t c[12];  // rw gw bw rx gx bx ry gy by rz gz bz
    // Relies on the Field enumerators RW to BZ being consecutive and in this order.
    for (int i = 0; i < 12; ++i) c[i] = int32_t(f[RW + i]);
    const int regions = mode.two_regions ? 2 : 1;
    const int components = regions * 6;
    if (is_signed)
        for (int ch = 0; ch < 3; ++ch) c[ch] = sign_extend(uint32_t(c[ch]), ep);
    // Differences are signed even in the unsigned format, so transformed modes extend them either
    // way. This must happen before they are added to the base.
    if (is_signed || mode.transformed)
        for (int i = 3; i < components; ++i) c[i] = sign_extend(uint32_t(c[i]), mode.delta_bits[i % 3]);
    if (mode.transformed) {
        const uint32_t mask = ep >= 32 ? ~0u : (1u << ep) - 1;
        for (int i = 3; i < components; ++i) {
            // The sum wraps at the endpoint width: at 10 bits, a base of 1020 plus 10 gives 6.
            // Both regions are relative to the first endpoint of region 0.
            uint32_t v = uint32_t(c[i % 3] + c[i]) & mask;
            c[i] = is_signed ? sign_extend(v, ep) : int32_t(v);
        }
    }
    for (int i = 0; i < components; ++i) c[i] = unquantize6(c[i], ep, is_signed);

    const uint32_t partition = f[D];
    // Two-region blocks share BC7's two-subset patterns and anchors, but their 5-bit field reaches
    // only the first 32.
    const uint8_t* subset_of = regions == 2 ? kBc7Partition2[partition & 31].data() : nullptr;
    const uint32_t anchor2 = regions == 2 ? kBc7Anchor2[partition & 31] : 16;
    const uint32_t index_bits = regions == 2 ? 3 : 4;
    const uint8_t* weights = weights_for(index_bits);
    // The header was read through bit(), which does not advance the position.
    bits.pos = header_end;
    for (uint32_t i = 0; i < 16; ++i) {
        const bool anchor = i == 0 || i == anchor2;
        const uint32_t w = weights[bits.read(index_bits - (anchor ? 1 : 0))];
        const int s = subset_of ? subset_of[i] : 0;
        // Six values per region: three channels of one endpoint, then three of the other.
        const int32_t* e0 = c + 6 * s;
        const int32_t* e1 = e0 + 3;
        for (int ch = 0; ch < 3; ++ch) {
            // Blending happens on the unquantised integers, and only the result is scaled to a
            // half, so the steps follow the half's bit pattern rather than its linear value.
            const int32_t v = (int32_t(64 - w) * e0[ch] + int32_t(w) * e1[ch] + 32) >> 6;
            out[i][ch] = half_bits_to_float(finish6(v, is_signed));
        }
    }
    return nullptr;
}

// The block itself does not say whether it is signed, so the caller must know this from the
// texture format.
Result<RgbFloatBlock> decode_bc6h_block(std::span<const uint8_t> block, bool is_signed) {
    if (block.size() < 16) return Result<RgbFloatBlock>::failure("bc6h: block shorter than 16 bytes");
    RgbFloatBlock out;
    if (const char* error = bc6h_block_into(block.data(), is_signed, out))
        return Result<RgbFloatBlock>::failure(error);
    return out;
}

}  // namespace tarnwick
