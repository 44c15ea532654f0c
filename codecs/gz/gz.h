// Unwrapping of one whole gzip member held in memory, checked against its
// trailer.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs {

// Inflates the member in `input` into `out` (supplied empty) and checks it:
// the 1F 8B 08 header, the stored size (at most 1032 times the deflate data,
// and at most `limit` unless `limit` is negative) and the CRC-32 of the
// produced bytes. True only when every check passed; `out` may hold partial
// output after a failure and stays the caller's to free.
bool gz_inflate(std::span<const uint8_t> input, ByteBuffer& out, int64_t limit);

// The offset of a gzip member's deflate data: past its 10-byte header and
// the optional extra field, name, comment and header CRC. 0 when `bytes` is
// no member (not 1F 8B 08) or ends inside its header; the rest of the member
// need not be there, so a file's first bytes are enough.
size_t gz_member_start(std::span<const uint8_t> bytes);

// CRC-32 of ISO 3309 (reflected, all-ones start, complemented result),
// continuing from `crc` (0 for a fresh start).
uint32_t gz_crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace tarnwick::codecs
