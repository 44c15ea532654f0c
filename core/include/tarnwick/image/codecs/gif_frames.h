// The frames of an animated GIF, composed on its logical screen, for the
// animation player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_frame.h"

namespace tarnwick {

// Every image of the file drawn in turn on the screen-sized canvas (images
// reaching past it are clipped), each frame a copy of the canvas with the
// image's delay, then the image's disposal applied (2: its rectangle to
// transparent black, 3: the canvas as before the image). The parse is
// lenient: a damaged block ends the list at the frames read before it.
// Empty, which means "show the still", when fewer than 2 frames come out
// or a screen side is 0. The walk stops at the frames that fit both
// frame_list_frame_limit and frame_list_pixel_limit; `stopped_at_limit`,
// when given, tells whether the file had more images than that.
// `width` and `height` get the screen size once the signature is read.
// An exception inside (out of memory) gives the empty list and, when
// `error` is given, "gif frames: " and its message there.
std::vector<ImageFrame> decode_gif_frames(ByteView bytes, uint32_t& width, uint32_t& height,
                                          std::string* error = nullptr, bool* stopped_at_limit = nullptr);

}  // namespace tarnwick
