// IEEE 754 half-precision bits widened to float, subnormals, infinities and
// NaNs kept. Shared by the block, DDS and TIFF decoders.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarnwick {

inline float half_bits_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exp = (h >> 10) & 31;
    uint32_t man = h & 1023;
    uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else {
            uint32_t e = 113;  // 127 - 15 + 1, lowered once per normalising shift
            while (!(man & 1024)) {
                man <<= 1;
                --e;
            }
            bits = sign | e << 23 | (man & 1023) << 13;
        }
    } else if (exp == 31) {
        bits = sign | 0x7F800000u | man << 13;
    } else {
        bits = sign | (exp + 112) << 23 | man << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace tarnwick
