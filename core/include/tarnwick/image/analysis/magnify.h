// Pixel-art magnification by a whole factor: nearest pixel, the Scale2x
// family (Scale2x, Scale3x, Scale2x twice for 4) and xBR (level-2 edge rules
// with area blending). Rows are spread over threads in bands.
#pragma once

#include <cstdint>

#include "tarnwick/base/result.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

enum class MagnifyFilter : uint8_t { nearest = 0, scale2x = 1, xbr = 2 };

// The factor as used: 0 and 1 give 1, above 4 gives 4.
uint32_t magnify_factor(uint32_t factor);

// The image enlarged by the factor (held to 1..4), `transfer` and
// `two_channel` copied. A copy when the image is invalid (a zero side or a
// pixel count that does not match), the factor is 1 or the filter is none
// of the three. Refused, before anything is allocated, when the enlarged
// picture would hold more than picture_pixel_limit pixels: "magnify: the
// enlarged picture of W x H would pass the limit of 67108864 pixels".
Result<Image> magnify_image(const Image& image, MagnifyFilter filter, uint32_t factor);

// The colour distance of xBR between two RGBA pixels (luma-weighted YUV
// differences plus 48 times the alpha difference).
float xbr_distance(const float* p, const float* q);

// Bands a job over `rows` rows runs in on `hardware` threads: 1 below 16
// rows, else the smaller of hardware (at least 1) and rows / 16.
uint32_t magnify_band_count(uint64_t rows, uint32_t hardware);

}  // namespace tarnwick
