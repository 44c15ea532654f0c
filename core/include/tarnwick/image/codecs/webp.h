// WebP pictures beyond the decoder class: the 8-bit still that the decoder
// and its thumbnails share, and the frame list of an animation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_frame.h"

namespace tarnwick {

// width × height pixels of R, G, B, A bytes, rows from the top.
struct RgbaRaster {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
};

// The still picture of a WebP file: the lossy or lossless image with its
// alpha plane, placed on the VP8X canvas; for an animation its first frame.
// Returns "" or a "webp: ..." text (container, alpha), "image too large"
// (more than picture_pixel_limit pixels), or a "vp8: " or "lossless: " text
// of the bitstream. May throw std::bad_alloc.
std::string decode_webp_rgba(ByteView bytes, RgbaRaster& out);

// Every frame of an animated WebP composed onto its canvas, or an empty list
// when the file is no animation of at least two frames that can be shown
// (the caller then shows the still). The canvas size is set when the file
// has a VP8X chunk. Frames larger than the canvas are refused before they
// are decoded, and a frame that fails ends the list (both logged); the list
// holds the first frames that fit frame_list_frame_limit and
// frame_list_pixel_limit, and `stopped_at_limit`, when given, tells whether
// frames were left out so. Never throws.
std::vector<ImageFrame> decode_webp_frames(ByteView bytes, uint32_t& canvas_width, uint32_t& canvas_height,
                                           bool* stopped_at_limit = nullptr);

}  // namespace tarnwick
