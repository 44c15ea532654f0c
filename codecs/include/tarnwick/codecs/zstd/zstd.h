// The library's own Zstandard decoder: whole in-memory streams of one or more
// frames (and skippable frames) into one output array. Frames that name a
// dictionary are refused; the content checksum is skipped, never verified.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs::zstd {

// Decodes every frame of `input`, appending to `out` (normally empty; its
// bytes stay, but no match may reach into them). `limit` is the largest
// length `out` may reach, counting what it already held: a frame that
// declares more, or produces more, fails. A declared content size is
// reserved in one step, at most up to the limit. Working tables and the
// literal buffer come from `scratch`. True on success; on any failure `out`
// is released (freed and zeroed, keeping its allocator) and false returned.
//
// Which check failed is not reported, with two exceptions in `why`, both
// corrupt streams that libzstd decodes where this decoder refuses:
// - a block whose sequence bitstream runs out before its last sequence is
//   read (libzstd takes it as finished and goes on decoding from bits it has
//   already used);
// - a Huffman-coded literals stream that does not end exactly where its last
//   literal does: bits left over, literals read past its start, or one of
//   four streams whose last byte holds no marker bit (libzstd's fast
//   four-stream path reads such a stream's last byte as all data).
enum class Refusal : uint8_t { none, sequences_overrun, literals_unconsumed, other };

bool decompress(std::span<const uint8_t> input, ByteArray& out, int64_t limit, Allocator& scratch,
                Refusal* why = nullptr);

}  // namespace tarnwick::codecs::zstd
