// The compression of usdc crate files: LZ4 blocks in a small chunk framing,
// and integer arrays written as a common difference, 2-bit width codes and
// the differences of consecutive elements. Decoding only; nothing here
// allocates from a stored size or writes outside the spans it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::usd {

// Bytes written into `out` (its size is the capacity); 0 on failure and for
// input that decodes to nothing. The first byte is the chunk count k: 0 for
// one LZ4 block taking the rest, 1 to 127 for k chunks of a 32-bit size and
// that many bytes.
size_t decompress_block(std::span<const uint8_t> input, std::span<uint8_t> out);

// The largest coded stream of n integers of 4 or 8 bytes.
uint64_t encoded_int_bound32(uint64_t n);
uint64_t encoded_int_bound64(uint64_t n);

bool decode_int32s(std::span<const uint8_t> coded, size_t n, int32_t* out);
bool decode_int64s(std::span<const uint8_t> coded, size_t n, int64_t* out);

// Decompresses, then decodes n integers; true at once for n = 0.
bool decompress_int32s(std::span<const uint8_t> compressed, size_t n, int32_t* out);
bool decompress_int64s(std::span<const uint8_t> compressed, size_t n, int64_t* out);

}  // namespace tarnwick::usd
