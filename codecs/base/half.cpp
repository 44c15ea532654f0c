#include "tarnwick/codecs/base/half.h"

#include <bit>
#include <cmath>
#include <limits>

namespace tarnwick::codecs {

uint16_t float_to_half(float value) {
    const uint32_t x = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((x >> 16) & 0x8000u);
    const uint32_t a = x & 0x7FFFFFFFu;
    if (a > 0x7F800000u) return sign | 0x7E00u;   // NaN
    if (a >= 0x477FF000u) return sign | 0x7C00u;  // 65520 and above, infinity
    if (a >= 0x38800000u) {                        // 2^-14 and above: normal
        const uint32_t exponent = (a >> 23) - 127 + 15;
        const uint32_t mantissa = a & 0x7FFFFFu;
        // A carry out of the mantissa steps the exponent, which is right.
        uint32_t h = (exponent << 10) | (mantissa >> 13);
        const uint32_t rest = mantissa & 0x1FFFu;
        if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;
        return static_cast<uint16_t>(sign | h);
    }
    if (a >= 0x33000000u) {  // 2^-25 up to 2^-14: subnormal, units of 2^-24
        const uint32_t m = (a & 0x7FFFFFu) | 0x800000u;
        const uint32_t shift = 126 - (a >> 23);  // 14 .. 24
        uint32_t h = m >> shift;
        const uint32_t rest = m & ((1u << shift) - 1);
        const uint32_t half = 1u << (shift - 1);
        if (rest > half || (rest == half && (h & 1u))) ++h;
        return static_cast<uint16_t>(sign | h);
    }
    return sign;
}

float half_to_float(uint16_t half) {
    const uint32_t sign = (half >> 15) & 1, exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    else
        value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

}  // namespace tarnwick::codecs
