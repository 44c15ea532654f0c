// Float texel channels as bytes: the one conversion of decoded pictures to
// 8-bit texels (textures, backdrops).
#pragma once

#include <cstdint>

namespace tarnwick {

// One float texel channel as a byte: clamp to [0, 1]; with `colour` the sRGB
// curve, else the transfer's curve (1 gamma 2.2, 2 sRGB, other none); times
// 255, rounded half away from zero. NaN gives 0. Alpha goes through with
// colour false and transfer 0.
uint8_t float_to_unorm8(float value, bool colour, uint32_t transfer);

}  // namespace tarnwick
