// The PNG writer: whole-picture encoders, the row filter, the IHDR builder,
// the chunk appender with its CRC-32 and a nearest-neighbour resampler.
// Compression is zlib_compress (tarnwick/zlib_writer.h). No function keeps
// state; invalid input gives an empty vector. Sizes are computed in 64 bits.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tarnwick/base/zlib_writer.h"

namespace tarnwick {

// The largest width, height and chunk length PNG allows.
inline constexpr uint32_t png_max_dimension = 0x7FFFFFFF;
inline constexpr uint32_t png_max_chunk = 0x7FFFFFFF;

// Alpha modes of a B,G,R,A picture: 0 opaque (alpha written as 255),
// 1 straight, 2 premultiplied (colour divided back by alpha).
enum PngAlphaMode : int32_t { png_alpha_opaque = 0, png_alpha_straight = 1, png_alpha_premultiplied = 2 };

// An 8-bit RGBA PNG of a B,G,R,A picture (4 bytes a pixel, rows top first,
// no padding). Empty when width or height is not positive or the view holds
// fewer than width x height x 4 bytes.
std::vector<uint8_t> encode_png(std::span<const uint8_t> pixels, int32_t width, int32_t height, int32_t alpha_mode);

// An 8-bit PNG of a packed picture of 1 to 4 channels in PNG order (grey;
// grey, alpha; R, G, B; R, G, B, A). Empty when width or height is 0 or above
// png_max_dimension, or the view is too short.
std::vector<uint8_t> encode_png_channels(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                         uint8_t channels);

// Colour type for a channel count: 1 -> 0, 2 -> 4, 3 -> 2, else 6.
uint8_t png_colour_type(uint8_t channels);

// The filtered scanlines (filter byte + w x 4 bytes per row, R,G,B,A) of the
// w x h rectangle at (x, y) of a B,G,R,A picture of picture_width x
// picture_height. Each row takes the filter whose bytes, read as signed,
// have the smallest sum of magnitudes (ties to the lower type). Empty when
// w or h is 0, the view is short or the rectangle leaves the picture.
std::vector<uint8_t> filter_png_rows(std::span<const uint8_t> pixels, uint32_t picture_width,
                                     uint32_t picture_height, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                                     int32_t alpha_mode);

// The 13-byte IHDR body: width, height, depth 8, colour type 6, 0, 0, 0.
std::vector<uint8_t> png_ihdr(uint32_t width, uint32_t height);

// Appends length, type, data and CRC-32 of one chunk. A chunk may hold at
// most png_max_chunk bytes: larger data appends nothing and gives false.
bool append_png_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data);

// Appends a zlib stream as IDAT chunks of at most `max_chunk` bytes each
// (one chunk when it fits; an empty stream still gets one chunk).
void append_png_idat(std::vector<uint8_t>& out, std::span<const uint8_t> stream, uint32_t max_chunk = png_max_chunk);

// Appends the four bytes of value, most significant first.
void append_be32(std::vector<uint8_t>& out, uint32_t value);

// The CRC-32 of PNG and zlib over `data`, continuing from `running` (the
// register itself: start from 0xFFFFFFFF and complement the end result).
uint32_t crc32_update(std::span<const uint8_t> data, uint32_t running);

// target_width x target_height x 4 bytes, each a copy of the nearest source
// pixel; all zero when the source is empty or the view too short. Empty when
// the target size does not fit in memory arithmetic.
std::vector<uint8_t> resize_nearest_rgba8(std::span<const uint8_t> pixels, uint32_t source_width,
                                          uint32_t source_height, uint32_t target_width, uint32_t target_height);

}  // namespace tarnwick
