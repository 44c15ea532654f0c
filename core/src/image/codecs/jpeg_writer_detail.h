// The kernels of the JPEG writer (private; tests reach them here). Each has
// a plain form and vector forms that compute the same formulas; only the
// grouping of floating-point operations may differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::jpeg_detail {

// B,G,R,A pixels to Y, Cb and Cr floats (Cb and Cr with their +128).
void convert_plain(const uint8_t* bgra, size_t count, float* y, float* cb, float* cr);
void convert_sse2(const uint8_t* bgra, size_t count, float* y, float* cb, float* cr);
void convert_avx2(const uint8_t* bgra, size_t count, float* y, float* cb, float* cr);

// The 8 x 8 DCT matrix: row u holds s(u) cos((2x + 1) u pi / 16) over x,
// with s(0) = 1 / (2 sqrt 2) and s(u) = 1/2 otherwise; built once.
const float* dct_matrix();
// The separable forward DCT of a block in natural order, in place.
void fdct_plain(float* block);
void fdct_avx2(float* block);

// coef[k] = block[k] / quant[k] in single precision, rounded half away
// from zero (exactly: the remainder after truncation is compared with 1/2).
void quantise_plain(const float* block, const float* quant, int32_t* coef);
void quantise_avx2(const float* block, const float* quant, int32_t* coef);

}  // namespace tarnwick::jpeg_detail
