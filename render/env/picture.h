// Small pixel and path helpers of the helper's picture code: the box
// resamplers, the half-float packer, file stems, and picture decoding with
// the size taken from the header and capped before any pixel is decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/result.h"

namespace tarnwick::render {

// Box filter in integers; a larger target repeats source pixels. The
// source must hold sw * sh * 4 bytes.
std::vector<uint8_t> downsample_rgba8(std::span<const uint8_t> pixels, uint32_t sw, uint32_t sh, uint32_t tw,
                                      uint32_t th);
// Float RGBA in, float RGB out (alpha dropped), box filter in double precision.
std::vector<float> downsample_equirect(std::span<const float> pixels, uint32_t sw, uint32_t sh, uint32_t tw,
                                       uint32_t th);
// The same with every alpha 1.0.
std::vector<float> downsample_equirect_rgba(std::span<const float> pixels, uint32_t sw, uint32_t sh, uint32_t tw,
                                            uint32_t th);
// 1536 RGB texels (six 16 x 16 cube faces) as half-float RGBA (float_to_half,
// ties to even), alpha 1.0.
// An input shorter than 4608 floats gives an empty result.
std::vector<uint16_t> rgb_to_f16_rgba(std::span<const float> rgb);

// The file name without its folder and without its last extension.
std::string file_stem(std::string_view path);

struct Rgba8_Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};
// Pictures the helper decodes from disk are limited to this many pixels a
// side, and to picture_pixel_limit (tarnwick/image/limits.h) in all: the
// header is read first, and a larger picture is refused before its pixels
// are decoded.
inline constexpr uint32_t max_picture_side = 8192;
inline constexpr uint64_t max_picture_file_bytes = 256ull * 1024 * 1024;

// Reads and decodes a picture file as 8-bit RGBA. Errors: "picture: cannot
// read <path>", "picture: <path> is not a picture this helper decodes",
// "picture: <path> is <w>x<h>, beyond the <n> pixel limit".
Result<Rgba8_Picture> decode_picture_file(const std::string& path, uint32_t max_side = max_picture_side);
Result<Rgba8_Picture> decode_picture(std::span<const uint8_t> bytes, const std::string& name,
                                     uint32_t max_side = max_picture_side);

}  // namespace tarnwick::render
