// Baseline sequential JPEG (JFIF) files of B,G,R,A pictures: 4 bytes a
// pixel, rows top first, no padding, alpha ignored. The example tables of
// T.81 Annex K scaled by the usual quality rule, 4:4:4 or 4:2:0, no restart
// markers. No function keeps state; sizes are checked in 64 bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick {

// The frame header holds 16-bit sides; the planes are indexed with 32-bit
// pixel counts.
inline constexpr uint32_t jpeg_max_dimension = 65535;
inline constexpr uint64_t jpeg_max_pixels = (uint64_t(1) << 31) - 1;

// A complete JFIF file. Empty when a side is 0 or above jpeg_max_dimension,
// width x height is above jpeg_max_pixels, quality is outside 1 to 100, or
// the view holds fewer than width x height x 4 bytes. `subsample` picks
// 4:2:0 (luminance 2 x 2), else 4:4:4. The callers use quality 90, 4:4:4.
std::vector<uint8_t> encode_jpeg(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, int32_t quality,
                                 bool subsample);

// What the byte-capped encoders answer.
struct JpegFit {
    std::vector<uint8_t> bytes;
    int32_t quality = 0;
    bool quality_lowered = false;  // the wanted quality did not fit
    uint32_t width = 0, height = 0;
    bool resized = false;
    bool over_cap = false;  // the bytes exceed the cap
};

// The highest quality from `lowest` to `wanted` (both clamped to 1-100,
// `lowest` to at most `wanted`) whose file fits `cap` bytes, by bisection.
// No bytes, quality `lowest`, lowered, when even `lowest` does not fit;
// no bytes and quality 0 when the picture is refused.
JpegFit encode_jpeg_within(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, uint64_t cap,
                           int32_t wanted, bool subsample, int32_t lowest);

// encode_jpeg_within down to quality 75; then the picture shrunk in steps
// of 1/sqrt(2) (never below a longer side of 1,280) at 75; then quality 40
// on the last picture tried; and at last quality 40 whatever its size
// (over_cap). Never empty for a picture encode_jpeg accepts.
JpegFit encode_jpeg_capped(std::span<const uint8_t> bgra, uint32_t width, uint32_t height, uint64_t cap,
                           int32_t wanted, bool subsample);

}  // namespace tarnwick
