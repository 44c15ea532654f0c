// The library's decoder of lossless WebP (the VP8L bitstream) and the RIFF
// walk that finds it: bytes in, ARGB words out, within a pixel limit. Lossy
// WebP is refused: the callers need exact values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs {

// A decoded image: width × height words, rows from the top, alpha in bits
// 24-31, red 16-23, green 8-15, blue 0-7, not premultiplied. All zero on
// failure.
struct LosslessImage {
    int64_t width = 0;
    int64_t height = 0;
    uint32_t* pixels = nullptr;
};

// The largest image stream the bitstream allows (2^28 pixels; 16384 × 16384).
constexpr int64_t lossless_max_pixels = int64_t(1) << 28;

// Reads the 5-byte head of a "VP8L" payload (signature, 14-bit width and
// height less one, alpha hint, version) without decoding pixels. Returns ""
// or "lossless: truncated header", "lossless: bad signature", "lossless:
// unsupported version"; width and height are set only on success.
std::string_view read_lossless_header(std::span<const uint8_t> bytes, int64_t& width, int64_t& height);

// Decodes the payload of a "VP8L" chunk. The pixels come from `out` (the
// caller owns them); every working array comes from `scratch`, which the
// caller discards as a whole afterwards. Images of more than `max_pixels`
// pixels (at most lossless_max_pixels) are refused before anything is
// decoded. Returns "" or a "lossless: ..." text: "truncated header", "bad
// signature", "unsupported version", "zero-sized image stream", "image
// stream too large", "too many transforms", "a transform is repeated",
// "colour cache size out of range", "truncated image data", "backward
// reference out of range", "unknown predictor mode", the prefix-code texts
// ("simple prefix symbol out of range", "bad simple prefix code", "bad
// code-length prefix code", "max_symbol exceeds the alphabet", "truncated
// code lengths", "bad code-length symbol", "bad repeat code", "repeat runs
// past the alphabet", "incomplete prefix code", "truncated prefix codes"),
// or "out of memory".
std::string_view decode_lossless(std::span<const uint8_t> bytes, Allocator& out, Allocator& scratch,
                                 int64_t max_pixels, LosslessImage& image);

// Receives row y (width words, as in LosslessImage), valid during the call.
using LosslessRowFn = void (*)(void* user, int64_t y, const uint32_t* argb, int64_t width);
// Told after each row how far the decode has got: no byte of the payload
// before `offset` is read again. Offsets never go down and never pass the
// payload's end.
using LosslessProgressFn = void (*)(void* user, int64_t offset);

// decode_lossless a row at a time, top to bottom, with the same limits and
// texts; every array comes from `scratch`. Each row goes out as soon as its
// entropy-coded pixels are decoded, through the transforms a row at a time;
// the coded pixels are held in a ring of rows as far back as a backward
// reference reaches (about a million pixels, 4 MB), so no picture is held
// whole. A failure can come after rows went out (a stream cut short fails
// where it ends): the caller discards what it made of them. `progress`,
// when given, hears after each row (with the same `user`) how far the
// reader has got, so a caller can let go of the bytes behind it.
std::string_view decode_lossless_rows(std::span<const uint8_t> bytes, Allocator& scratch, int64_t max_pixels,
                                      LosslessRowFn row, void* user, LosslessProgressFn progress = nullptr);

// Decodes a headerless image stream of width × height (an alpha plane
// stored losslessly: no signature, no size, transforms allowed) and writes
// the green channel of each pixel to `alpha` (width × height bytes, owned by
// the caller). Working arrays come from `scratch`. Returns "" or a
// "lossless: ..." text of decode_lossless (width or height 0 gives
// "zero-sized image stream", more than 2^28 pixels "image stream too large").
std::string_view decode_lossless_alpha(std::span<const uint8_t> bytes, int64_t width, int64_t height,
                                       Allocator& scratch, uint8_t* alpha);

// Walks a RIFF WebP file and sets `chunk` to the first "VP8L" chunk's data.
// Returns "" or "webp: not a RIFF WebP file", "webp: no lossless image in
// the file", "webp: a chunk runs past the file", "webp: lossy images do not
// hold exact values".
std::string_view find_lossless_chunk(std::span<const uint8_t> file, std::span<const uint8_t>& chunk);

// One named image of a zip archive: the entry is looked up, its RIFF walked
// and its VP8L stream decoded, pixels and all from `scratch`. Returns "",
// "sog: an image is missing from the archive", or a text of the two above.
std::string_view read_archive_webp(std::span<const uint8_t> archive, std::string_view name,
                                   Allocator& scratch, int64_t max_pixels, LosslessImage& image);

}  // namespace tarnwick::codecs
