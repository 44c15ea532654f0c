// The LZ4 block format (no frame): sequences of a token, literals and a
// back-reference, decoded into a buffer of known size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::codecs {

// Decodes the whole of `input` into out[0, size). True only when the
// input ends after a literal run or a match and exactly `size` bytes were
// written; no read or write leaves its buffer, and a match may reach back
// only over bytes already written (offset 0 fails).
bool lz4_block_decode(std::span<const uint8_t> input, uint8_t* out, size_t size);

// Decodes the whole of `input` into at most `capacity` bytes at `out` and
// returns how many were written; 0 when the block is malformed or would not
// fit (and for a block that holds nothing).
size_t lz4_block_decode_within(std::span<const uint8_t> input, uint8_t* out, size_t capacity);

}  // namespace tarnwick::codecs
