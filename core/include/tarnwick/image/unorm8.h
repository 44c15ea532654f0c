// Float texel channels as bytes: the one conversion of decoded pictures to
// 8-bit texels (textures, backdrops).
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick {

// One float texel channel as a byte: clamp to [0, 1]; with `colour` the sRGB
// curve, else the transfer's curve (1 gamma 2.2, 2 sRGB, other none); times
// 255, rounded half away from zero. NaN gives 0. Alpha goes through with
// colour false and transfer 0.
uint8_t float_to_unorm8(float value, bool colour, uint32_t transfer);

// RGBA float texels (four floats each; a partial texel at the end is left
// out) as bytes into `out`, which holds as many: each colour channel as
// float_to_unorm8(v, colour, transfer) gives it, alpha as
// float_to_unorm8(a, false, 0).
void rgba_to_unorm8(std::span<const float> rgba, uint8_t* out, bool colour, uint32_t transfer);

}  // namespace tarnwick
