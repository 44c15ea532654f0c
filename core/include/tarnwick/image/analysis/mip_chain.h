// The mip chain of a picture for the image panel's Mips section: box
// resampling in linear light or in sRGB, the chain of halvings, the detail
// a level loses to the next, the mean difference of two levels, and the
// nearest-pixel enlargement of a level back to the picture's size.
//
// Every operation takes and gives `Image`s of linear RGBA floats and copies
// `transfer` and `two_channel` from its source; an invalid input gives an
// empty image (or 0).
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

inline constexpr uint32_t mip_level_limit = 16;

// Area-weighted box resample to width x height. With `srgb` every channel
// (alpha too) is clamped to 0..1 and averaged in sRGB encoding, then decoded
// again; otherwise the linear values are averaged as they are. Empty for an
// invalid image, a zero target side, or a target above picture_pixel_limit.
Image downscale_box(const Image& image, uint32_t width, uint32_t height, bool srgb);

// Level 0 is a copy of the image; each further level halves the one before
// (integer halving, at least 1) until a 1 x 1 level or 16 levels.
std::vector<Image> build_mip_chain(const Image& image, bool srgb);

// Mean absolute colour difference (R, G, B) between each pixel of `level`
// and the pixel of `next` that covers it; 0 when either is invalid.
float mip_detail_lost(const Image& level, const Image& next);

// Mean absolute colour difference of two images of one size; 0 when the
// sizes differ or either is invalid.
float mip_mean_difference(const Image& a, const Image& b);

// Nearest-pixel enlargement to width x height; empty for an invalid image,
// a zero side or more than picture_pixel_limit pixels.
Image upscale_nearest(const Image& level, uint32_t width, uint32_t height);

// The tabulated sRGB curves (1025 entries, linear between them), input held
// to 0..1.
float srgb_encode_table(float linear);
float srgb_decode_table(float encoded);

}  // namespace tarnwick
