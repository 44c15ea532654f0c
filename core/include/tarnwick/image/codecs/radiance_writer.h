// Radiance RGBE files: "#?RADIANCE", the 32-bit_rle_rgbe format line, the
// "-Y H +X W" resolution line, then flat (not run-length encoded) pixels of
// four bytes, R, G and B mantissas and a shared exponent.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

// The shared-exponent encoding of one pixel; a channel that is negative or
// not finite counts as 0.
std::array<uint8_t, 4> float_to_rgbe(float r, float g, float b);

// The whole file; empty for a zero side or pixels that are not exactly
// width x height x 4 floats (alpha is ignored).
std::vector<uint8_t> encode_radiance_hdr(const Image& image);

}  // namespace tarnwick
