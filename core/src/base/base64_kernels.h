// The interchangeable decoding kernels of base64_decode (private). Each
// decodes whole blocks of `chars` characters (a multiple of 4) from `in`,
// stops before the block holding the first invalid character, writes 3 bytes
// per 4 characters (the vector kernels store whole registers, up to 32 bytes
// past what they produce) and returns the number of characters consumed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::base64_detail {

size_t decode_scalar(const char* in, size_t chars, uint8_t* out);
size_t decode_ssse3(const char* in, size_t chars, uint8_t* out);
size_t decode_avx2(const char* in, size_t chars, uint8_t* out);

enum class Kernel { Scalar, Ssse3, Avx2 };
// The best kernel this processor can run.
Kernel best_kernel();
// Decodes with the given kernel and those below it (a vector kernel hands
// its remainder down); returns the characters consumed.
size_t decode_with(Kernel kernel, const char* in, size_t chars, uint8_t* out);

}  // namespace tarnwick::base64_detail
