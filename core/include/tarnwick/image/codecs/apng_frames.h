// The frames of an animated PNG, composed on its canvas, for the animation
// player. Still PNGs are the stb decoder's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_frame.h"

namespace tarnwick {

// Each frame (fcTL with its IDAT or fdAT data) is rebuilt as a one-frame
// PNG with the file's IHDR, PLTE and tRNS, decoded by stb_image under a
// decompression budget sized from the frame's declared size, and composed
// onto the canvas with its blend (0 source, 1 over) and dispose (0 none, 1
// background, 2 previous) operations. CRCs and sequence numbers are not
// checked; a chunk that does not fit ends the walk. A frame with a zero
// side, one reaching past the canvas, one without data or one stb_image
// cannot decode ends the list (the last case logs "apng: frame I of N not
// decoded"). Empty, which means "show the still", without an acTL chunk or
// with fewer than 2 frames out, or a canvas side of 0. Files with more
// frames than fit frame_list_frame_limit and frame_list_pixel_limit give the
// first that fit; `stopped_at_limit`, when given, tells whether frames were
// left out so. `width` and `height` get the IHDR's size once it is found. An
// exception inside (out of memory) gives the empty list and, when `error` is
// given, "apng frames: " and its message there.
std::vector<ImageFrame> decode_apng_frames(ByteView bytes, uint32_t& width, uint32_t& height,
                                           std::string* error = nullptr, bool* stopped_at_limit = nullptr);

// Straight-alpha "over" of one RGBA8 pixel onto another, in integers.
void blend_over_rgba8(uint8_t* destination, const uint8_t* source);

}  // namespace tarnwick
