// PNG through libspng, JPEG through libjpeg-turbo and TGA through stb_image
// (no maintained library reads TGA), under a decompression budget sized
// from the declared picture.
//
// Texts (each given "stb: " first by the decoder interface): "not a
// PNG/JPEG/TGA file", "file too large for stb_image", "PNG: <reason>",
// "TGA: <reason>" (for example "TGA: the file ends before the picture
// does"), "JPEG: <reason>" (for example "JPEG: 12-bit samples are not
// supported"), "implausible dimensions", "image too large" (more than
// 67,108,864 pixels), "image declares WxH but its compressed data expands
// past N MB - refused as a decompression bomb", "decode_scaled: cancelled",
// "decode_scaled: target size must be non-zero". A JPEG whose data ends
// early decodes to what arrived; its notes' explanation says so.
#pragma once

#include <cstdint>
#include <memory>

#include "tarnwick/base/result.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"

namespace tarnwick {


bool is_png_signature(ByteView bytes);
bool is_jpeg_signature(ByteView bytes);
bool is_tga_header(ByteView bytes);

// The byte count as stb_image's int; "file too large for stb_image" past 2^31 - 1.
Result<int> stb_input_length(uint64_t count);

// The allocation budget of one load: what the registry admitted for the
// decode (`admitted`, DecodeOptions::budget), or when that is 0 the size formula (32 bytes a pixel plus 32 MiB for
// a full decode, capped at 1,792 MiB; 16 and 768 MiB for a scaled one), but
// never less than stb_image's own peak for a picture of this declared size
// and format (`need`, from stb_image_need_bytes).
uint64_t stb_budget_bytes(uint64_t pixels, int channels, bool full, uint64_t need, uint64_t admitted = 0);

// stb_image's peak working memory for a valid file of `bytes` with the
// declared size: the compressed input it gathers, the inflated rows, the
// converted picture and the 8-bit RGBA result for PNG; the coefficient and
// component planes of progressive JPEG; the pixels for TGA.
uint64_t stb_image_need_bytes(ByteView bytes, uint64_t pixels, int channels);

}  // namespace tarnwick
