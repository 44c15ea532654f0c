// IEEE 754 binary16 ("half") conversions, shared by the readers that store
// half floats and by everything above the codec library.
#pragma once

#include <cstdint>

namespace tarnwick::codecs {

// The nearest half, ties to even. Magnitudes of 65520 and above (the tie
// above 65504) become infinity; below 2^-14 the result is subnormal, and
// magnitudes up to 2^-25 (the tie) become zero; the sign is always kept.
// NaN becomes the quiet NaN 0x7E00 with its sign.
uint16_t float_to_half(float value);

// The exact value of a half: subnormals, infinities and NaN included.
float half_to_float(uint16_t half);

}  // namespace tarnwick::codecs
