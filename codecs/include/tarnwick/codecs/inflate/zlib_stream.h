// The zlib wrapper (RFC 1950) around a DEFLATE stream: a two-byte header,
// the stream, and the Adler-32 of the output.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs {

// Adler-32 of `data`, continuing from `adler` (1 for a fresh start).
uint32_t zlib_adler32(std::span<const uint8_t> data, uint32_t adler = 1);

// Inflates a whole zlib stream into `out` (supplied empty), at most `limit`
// bytes. True only when the header names DEFLATE without a preset
// dictionary, its check bits hold, the stream ends cleanly and the Adler-32
// after it matches; `out` is the caller's to free either way.
bool zlib_inflate(std::span<const uint8_t> input, ByteArray& out, int64_t limit);

// Inflates the first `length` bytes of a zlib stream into `out` (supplied
// empty) for formats whose records say how much they need and let the
// stream run on: true when the header holds and the stream gives at least
// `length` bytes; `out` then holds exactly those. A stream that ends just
// there must also match its Adler-32; what follows them is neither needed
// nor checked.
bool zlib_inflate_prefix(std::span<const uint8_t> input, ByteArray& out, int64_t length);

}  // namespace tarnwick::codecs
