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

}  // namespace tarnwick::codecs
