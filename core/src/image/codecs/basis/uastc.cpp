// UASTC 4x4 blocks: a 19-mode subset of 4x4 LDR ASTC in a simpler 128-bit
// layout, read least significant bit first. A block starts with its mode (a
// prefix code of 2 to 7 bits), then transcoding hints that an RGBA decode
// skips, the partition pattern and the dual-plane channel where the mode has
// them, the endpoints (bounded-integer coded, but more simply than ASTC: the
// trits or quints of all values first, packed as base-3 or base-5 numbers,
// then each value's plain bits) and the weights (plain
// bits; the first texel of each subset has one bit fewer, its top bit being
// zero). The texels are then what ASTC makes of those fields: endpoints
// unquantised to 8 bits, the direct LDR colour endpoint modes (luminance +
// alpha, RGB, RGBA; never blue-contracted), 6-bit weights and 16-bit
// interpolation.
#include <algorithm>
#include <cstring>

#include "tarnwick/image/codecs/basis/basis_transcode.h"

namespace tarnwick::basis {

namespace {

struct Mode {
    uint8_t weight_bits, endpoint_range, subsets, planes, comps, hint_bits;
};
// Modes 0-7 and 18 are opaque, 9-17 carry alpha (15-17 as luminance +
// alpha); mode 8 is a solid colour and has no entry of its own here.
constexpr Mode kModes[19] = {
    {4, 19, 1, 1, 3, 15}, {2, 20, 1, 1, 3, 15}, {3, 8, 2, 1, 3, 15},  {2, 7, 3, 1, 3, 15},
    {2, 12, 2, 1, 3, 15}, {3, 20, 1, 1, 3, 15}, {2, 18, 1, 2, 3, 15}, {2, 12, 2, 1, 3, 15},
    {0, 0, 0, 0, 4, 0},   {2, 8, 2, 1, 4, 23},  {4, 13, 1, 1, 4, 17}, {2, 13, 1, 2, 4, 17},
    {3, 19, 1, 1, 4, 17}, {1, 20, 1, 2, 4, 23}, {2, 20, 1, 1, 4, 23}, {4, 20, 1, 1, 2, 23},
    {2, 20, 2, 1, 2, 23}, {2, 20, 1, 2, 2, 23}, {5, 11, 1, 1, 3, 15},
};
constexpr uint32_t kSolidMode = 8;

// The mode prefix codes (value read from the low bits, length).
constexpr uint8_t kModeCodes[19][2] = {
    {0x01, 4}, {0x35, 6}, {0x1D, 5}, {0x03, 5}, {0x13, 5}, {0x0B, 5}, {0x1B, 5}, {0x07, 5}, {0x17, 5}, {0x0F, 5},
    {0x02, 3}, {0x00, 2}, {0x06, 3}, {0x1F, 5}, {0x0D, 5}, {0x05, 7}, {0x15, 6}, {0x25, 6}, {0x09, 4},
};

// The mode of each value of a block's low seven bits; 0xFF is reserved.
struct ModeLookup {
    uint8_t mode[128];
    constexpr ModeLookup() : mode{} {
        for (uint32_t v = 0; v < 128; ++v) {
            mode[v] = 0xFF;
            for (uint32_t m = 0; m < 19; ++m)
                if ((v & ((1u << kModeCodes[m][1]) - 1)) == kModeCodes[m][0]) mode[v] = uint8_t(m);
        }
    }
};
constexpr ModeLookup kModeLookup;

// ASTC's partition function for a block of fewer than 31 texels: the
// subset of texel (x, y) for a pattern seed and subset count.
constexpr uint32_t partition_hash(uint32_t p) {
    p ^= p >> 15;
    p -= p << 17;
    p += p << 7;
    p += p << 4;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

constexpr uint8_t astc_subset(uint32_t seed, uint32_t x, uint32_t y, uint32_t count) {
    x <<= 1;
    y <<= 1;
    seed += (count - 1) * 1024;
    const uint32_t r = partition_hash(seed);
    uint32_t s[12] = {r & 0xF,         (r >> 4) & 0xF,  (r >> 8) & 0xF,  (r >> 12) & 0xF,
                      (r >> 16) & 0xF, (r >> 20) & 0xF, (r >> 24) & 0xF, (r >> 28) & 0xF,
                      (r >> 18) & 0xF, (r >> 22) & 0xF, (r >> 26) & 0xF, ((r >> 30) | (r << 2)) & 0xF};
    for (uint32_t& v : s) v *= v;
    uint32_t sh1 = 0, sh2 = 0;
    if (seed & 1) {
        sh1 = seed & 2 ? 4 : 5;
        sh2 = count == 3 ? 6 : 5;
    } else {
        sh1 = count == 3 ? 6 : 5;
        sh2 = seed & 2 ? 4 : 5;
    }
    for (int i = 0; i < 8; ++i) s[i] >>= i % 2 ? sh2 : sh1;
    for (int i = 8; i < 12; ++i) s[i] >>= seed & 0x10 ? sh1 : sh2;
    // Depth is 0 for a 2D block, so the z terms drop out.
    const uint32_t a = (s[0] * x + s[1] * y + (r >> 14)) & 0x3F;
    const uint32_t b = (s[2] * x + s[3] * y + (r >> 10)) & 0x3F;
    const uint32_t c = count < 3 ? 0 : (s[4] * x + s[5] * y + (r >> 6)) & 0x3F;
    if (a >= b && a >= c) return 0;
    return b >= c ? 1 : 2;
}

// The ASTC seeds of the partition patterns UASTC allows: thirty of two
// subsets (those BC7 has too), eleven of three, and nineteen of two that
// BC7 has as three-subset patterns with two subsets joined (mode 7).
constexpr uint16_t kSeeds2[30] = {28,  20,  16,  29,  91,  9,   107, 72,  149, 204, 50,  114, 496, 17,  78,
                                  39,  252, 828, 43,  156, 116, 210, 476, 273, 684, 359, 246, 195, 694, 524};
constexpr uint16_t kSeeds3[11] = {260, 74, 32, 156, 183, 15, 745, 0, 335, 902, 254};
constexpr uint16_t kSeeds7[19] = {36,  48,  61,  137, 161, 183, 226, 281, 302, 307,
                                  479, 495, 593, 594, 605, 799, 812, 988, 993};

struct Labels {
    uint8_t subset[16];
};

// The subset of every texel of each pattern.
struct PatternTables {
    Labels two[30], three[11], seven[19];
    constexpr PatternTables() : two{}, three{}, seven{} {
        for (uint32_t t = 0; t < 16; ++t) {
            for (int p = 0; p < 30; ++p) two[p].subset[t] = astc_subset(kSeeds2[p], t % 4, t / 4, 2);
            for (int p = 0; p < 11; ++p) three[p].subset[t] = astc_subset(kSeeds3[p], t % 4, t / 4, 3);
            for (int p = 0; p < 19; ++p) seven[p].subset[t] = astc_subset(kSeeds7[p], t % 4, t / 4, 2);
        }
    }
};
constexpr PatternTables kPatternTables;

// Bounded integer ranges of ASTC: levels as (trits, quints, bits).
struct Range {
    uint8_t trits, quints, bits;
};
constexpr Range kRanges[21] = {
    {0, 0, 1}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}, {1, 0, 1}, {0, 0, 3}, {0, 1, 1}, {1, 0, 2}, {0, 0, 4}, {0, 1, 2}, {1, 0, 3},
    {0, 0, 5}, {0, 1, 3}, {1, 0, 4}, {0, 0, 6}, {0, 1, 4}, {1, 0, 5}, {0, 0, 7}, {0, 1, 5}, {1, 0, 6}, {0, 0, 8},
};

struct BlockBits {
    uint64_t lo, hi;
    uint32_t pos = 0;
    explicit BlockBits(const uint8_t* p) {
        lo = hi = 0;
        for (int i = 0; i < 8; ++i) lo |= uint64_t(p[i]) << (8 * i);
        for (int i = 0; i < 8; ++i) hi |= uint64_t(p[8 + i]) << (8 * i);
    }
    // Up to 32 bits; bits past the end of the block read as zero.
    uint32_t take(uint32_t n) {
        uint64_t v;
        if (pos >= 128) {
            v = 0;
        } else if (pos >= 64) {
            v = hi >> (pos - 64);
        } else {
            v = lo >> pos;
            if (pos) v |= hi << (64 - pos);
        }
        pos += n;
        return uint32_t(v & ((uint64_t(1) << n) - 1));
    }
};

// An endpoint value of `range` (its trit or quint `d` and plain bits `m`)
// unquantised to 0..255.
uint8_t unquantise_endpoint(const Range& r, uint32_t d, uint32_t m) {
    if (!r.trits && !r.quints) {
        // Plain bits: replicate them into eight.
        uint32_t v = m << (8 - r.bits);
        for (uint32_t have = r.bits; have < 8; have += r.bits) v |= v >> have;
        return uint8_t(v);
    }
    auto b = [m](int i) { return (m >> i) & 1; };
    const uint32_t a = b(0) ? 0x1FF : 0;
    uint32_t bb = 0, c = 0;
    if (r.trits) {
        switch (r.bits) {
        case 1: c = 204; break;
        case 2: c = 93; bb = b(1) << 8 | b(1) << 4 | b(1) << 2 | b(1) << 1; break;
        case 3: c = 44; bb = b(2) << 8 | b(1) << 7 | b(2) << 3 | b(1) << 2 | b(2) << 1 | b(1); break;
        case 4: c = 22; bb = b(3) << 8 | b(2) << 7 | b(1) << 6 | b(3) << 2 | b(2) << 1 | b(1); break;
        case 5: c = 11; bb = b(4) << 8 | b(3) << 7 | b(2) << 6 | b(1) << 5 | b(4) << 1 | b(3); break;
        case 6: c = 5; bb = b(5) << 8 | b(4) << 7 | b(3) << 6 | b(2) << 5 | b(1) << 4 | b(5); break;
        default: break;
        }
    } else {
        switch (r.bits) {
        case 1: c = 113; break;
        case 2: c = 54; bb = b(1) << 8 | b(1) << 3 | b(1) << 2; break;
        case 3: c = 26; bb = b(2) << 8 | b(1) << 7 | b(2) << 2 | b(1) << 1 | b(2); break;
        case 4: c = 13; bb = b(3) << 8 | b(2) << 7 | b(1) << 6 | b(3) << 1 | b(2); break;
        case 5: c = 6; bb = b(4) << 8 | b(3) << 7 | b(2) << 6 | b(1) << 5 | b(4); break;
        default: break;
        }
    }
    uint32_t t = d * c + bb;
    t ^= a;
    return uint8_t((a & 0x80) | (t >> 2));
}

// A weight of `bits` plain bits unquantised to 0..64.
constexpr uint8_t unquantise_weight(uint32_t bits, uint32_t v) {
    uint32_t w = v << (6 - bits);
    for (uint32_t have = bits; have < 6; have += bits) w |= w >> have;
    return uint8_t(w > 32 ? w + 1 : w);
}

inline uint8_t interpolate(uint32_t e0, uint32_t e1, uint32_t w) {
    const uint32_t l = e0 << 8 | e0, h = e1 << 8 | e1;
    return uint8_t(((l * (64 - w) + h * w + 32) >> 6) >> 8);
}

}  // namespace

bool decode_uastc_block(const uint8_t* block, uint8_t rgba[64]) {
    const uint32_t mode = kModeLookup.mode[block[0] & 127];
    if (mode == 0xFF) return false;
    BlockBits bits(block);
    bits.take(kModeCodes[mode][1]);
    if (mode == kSolidMode) {
        const uint8_t c[4] = {uint8_t(bits.take(8)), uint8_t(bits.take(8)), uint8_t(bits.take(8)), uint8_t(bits.take(8))};
        for (int i = 0; i < 16; ++i) std::memcpy(rgba + 4 * i, c, 4);
        return true;
    }
    const Mode& m = kModes[mode];
    bits.take(m.hint_bits);

    const Labels* labels = nullptr;
    static constexpr Labels kOneSubset{};
    if (m.subsets == 1) {
        labels = &kOneSubset;
    } else if (m.subsets == 3) {
        const uint32_t p = bits.take(4);
        if (p >= 11) return false;
        labels = &kPatternTables.three[p];
    } else {
        const uint32_t p = bits.take(5);
        if (mode == 7) {
            if (p >= 19) return false;
            labels = &kPatternTables.seven[p];
        } else {
            if (p >= 30) return false;
            labels = &kPatternTables.two[p];
        }
    }
    // The channel of the second weight plane; luminance + alpha blocks
    // always put alpha there.
    uint32_t ccs = 0;
    if (m.planes == 2) ccs = m.comps == 2 ? 3 : bits.take(2);

    // Endpoints: all the packed trits or quints, then each value's bits.
    const Range& r = kRanges[m.endpoint_range];
    const uint32_t values = uint32_t(m.comps) * 2 * m.subsets;
    uint8_t tq[18] = {};
    if (r.trits || r.quints) {
        // Groups of five trits or three quints, each group one base-3 or
        // base-5 number in the fewest bits that hold it (8 or 7; a last,
        // shorter group 2, 4, 5 or 7 bits for trits, 3 or 5 for quints).
        const uint32_t base = r.trits ? 3 : 5, group = r.trits ? 5 : 3;
        static constexpr uint8_t kTritBits[6] = {0, 2, 4, 5, 7, 8};
        static constexpr uint8_t kQuintBits[4] = {0, 3, 5, 7};
        for (uint32_t first = 0; first < values; first += group) {
            const uint32_t n = std::min(group, values - first);
            uint32_t packed = bits.take(r.trits ? kTritBits[n] : kQuintBits[n]);
            for (uint32_t i = 0; i < n; ++i, packed /= base) tq[first + i] = uint8_t(packed % base);
        }
    }
    uint8_t v[18];
    for (uint32_t i = 0; i < values; ++i) v[i] = unquantise_endpoint(r, tq[i], bits.take(r.bits));

    // Each subset's two endpoints as RGBA.
    uint8_t ends[3][2][4];
    for (uint32_t s = 0; s < m.subsets; ++s) {
        const uint8_t* e = v + s * m.comps * 2;
        uint8_t* lo = ends[s][0];
        uint8_t* hi = ends[s][1];
        if (m.comps == 2) {
            lo[0] = lo[1] = lo[2] = e[0];
            hi[0] = hi[1] = hi[2] = e[1];
            lo[3] = e[2];
            hi[3] = e[3];
            continue;
        }
        // Unlike ASTC, UASTC never blue-contracts: the endpoints are taken
        // as stored whichever sum is larger.
        const uint8_t l[4] = {e[0], e[2], e[4], uint8_t(m.comps == 4 ? e[6] : 255)};
        const uint8_t h[4] = {e[1], e[3], e[5], uint8_t(m.comps == 4 ? e[7] : 255)};
        std::memcpy(lo, l, 4);
        std::memcpy(hi, h, 4);
    }

    // Weights, texel by texel (both planes of a texel together); the first
    // texel of each subset stores one bit fewer.
    uint8_t weights[16][2] = {};
    bool seen[3] = {false, false, false};
    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t s = labels->subset[t];
        const uint32_t n = seen[s] ? m.weight_bits : m.weight_bits - 1u;
        seen[s] = true;
        for (uint32_t p = 0; p < m.planes; ++p) weights[t][p] = unquantise_weight(m.weight_bits, bits.take(n));
    }

    for (uint32_t t = 0; t < 16; ++t) {
        const uint32_t s = labels->subset[t];
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t w = weights[t][m.planes == 2 && c == ccs ? 1 : 0];
            rgba[t * 4 + c] = interpolate(ends[s][0][c], ends[s][1][c], w);
        }
    }
    return true;
}

std::string decode_uastc_slice(ByteView data, uint32_t blocks_x, uint32_t blocks_y, const RgbaTarget& target) {
    if (data.size() / 16 < uint64_t(blocks_x) * blocks_y) return "the UASTC data is shorter than its blocks";
    uint8_t texels[64];
    for (uint32_t by = 0; by < blocks_y; ++by) {
        for (uint32_t bx = 0; bx < blocks_x; ++bx) {
            if (!decode_uastc_block(data.data() + (uint64_t(by) * blocks_x + bx) * 16, texels))
                return "a UASTC block is damaged";
            const uint32_t x0 = bx * 4, y0 = by * 4;
            const uint32_t w = std::min<uint32_t>(4, target.width > x0 ? target.width - x0 : 0);
            const uint32_t h = std::min<uint32_t>(4, target.height > y0 ? target.height - y0 : 0);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(target.pixels + (uint64_t(y0 + y) * target.width + x0) * 4, texels + y * 16, w * 4);
        }
    }
    return {};
}

}  // namespace tarnwick::basis
