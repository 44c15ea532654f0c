// heatshrink, the small LZSS format of embedded devices (binary G-code
// stores thumbnails and metadata in it): a bit stream, most significant bit
// first, of literals (tag 1, 8 bits) and back-references (tag 0, an index of
// window bits and a count of lookahead bits, both stored minus one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

// Expands `input` into `out`, resized and zero-filled to exactly `expected`
// bytes first (the only allocation); bits left after the last needed one are
// ignored. Returns "" on success, else one of "heatshrink: window size is out
// of range" (window bits outside 4..15), "heatshrink: lookahead size is out
// of range" (below 3 or not below the window), "heatshrink: stream ends
// before the declared size", "heatshrink: truncated literal", "heatshrink:
// truncated back-reference index", "heatshrink: truncated back-reference
// length", "heatshrink: back-reference points before the output"; on failure
// `out` holds what was produced, zeros after it.
std::string heatshrink_decode(ByteView input, uint8_t window_bits, uint8_t lookahead_bits, uint64_t expected,
                              std::vector<uint8_t>& out);

}  // namespace tarnwick
