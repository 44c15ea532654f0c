// Blosc version 1 frames as OpenVDB writes them for node values: a plain
// copy, or LZ4 blocks with or without byte shuffling. Every other codec
// and bit shuffling are refused.
#pragma once

#include <cstdint>
#include <span>

namespace tarnwick::codecs {

// Decodes `frame` into out[0, size); true only when the frame declares
// exactly `size` bytes and every block decodes within it. On failure `out`
// may hold partial data.
bool blosc_decompress(std::span<const uint8_t> frame, uint8_t* out, int64_t size);

}  // namespace tarnwick::codecs
