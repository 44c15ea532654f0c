// The pieces of the zlib stream writer (private; tests reach them here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick::zlib_detail {

// Packs bits least significant first, as deflate requires, into `out`
// from its current size on. Whole 32-bit words are moved out as they fill;
// finish() writes the rest (the last byte zero-padded) and trims `out`.
struct BitWriter {
    explicit BitWriter(std::vector<uint8_t>& target, size_t room)
        : out(target), pos(target.size()) {
        out.resize(pos + room + 8);
    }
    // Appends the low `n` bits of `value` (n up to 32). The caller keeps
    // within the room it asked for.
    void put(uint32_t value, unsigned n) {
        bits |= uint64_t(value & (n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1)) << count;
        count += n;
        if (count >= 32) {
            uint32_t word = uint32_t(bits);
            for (int i = 0; i < 4; ++i) out[pos + size_t(i)] = uint8_t(word >> (8 * i));
            pos += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void finish() {
        while (count > 0) {
            out[pos++] = uint8_t(bits);
            bits >>= 8;
            count = count > 8 ? count - 8 : 0;
        }
        out.resize(pos);
    }

    std::vector<uint8_t>& out;
    size_t pos;
    uint64_t bits = 0;
    unsigned count = 0;
};

inline uint32_t hash3(uint8_t b0, uint8_t b1, uint8_t b2) {
    return ((((uint32_t(b0) << 5) ^ b1) << 5) ^ b2) & 0x7FFF;
}

// Index 0-28 of the length code for a match length of 3-258.
unsigned length_code_index(unsigned length);
// Index 0-29 of the distance code for a distance of 1-32,768.
unsigned distance_code_index(unsigned distance);

// Number of equal leading bytes of a and b, at most `limit`; the three forms
// give the same answer.
size_t match_length_bytes(const uint8_t* a, const uint8_t* b, size_t limit);
size_t match_length_sse2(const uint8_t* a, const uint8_t* b, size_t limit);
size_t match_length_avx2(const uint8_t* a, const uint8_t* b, size_t limit);
// The form this processor runs best, chosen once.
size_t match_length(const uint8_t* a, const uint8_t* b, size_t limit);

}  // namespace tarnwick::zlib_detail
