// The zlib stream writer of every PNG the system writes: one final deflate
// block with the fixed Huffman codes, greedy matches over hash chains. Fast
// and simple rather than small.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick {

// A complete zlib stream (header 78 9C, the block, Adler-32) of `data`, of
// any length. Memory exhaustion throws std::bad_alloc.
std::vector<uint8_t> zlib_compress(std::span<const uint8_t> data);

// The Adler-32 checksum of the zlib format, starting at 1.
uint32_t adler32(std::span<const uint8_t> data);

}  // namespace tarnwick
