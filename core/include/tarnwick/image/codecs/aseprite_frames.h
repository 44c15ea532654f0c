// The frames and animation tags of an Aseprite sprite, for the animation
// player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_frame.h"

namespace tarnwick {

// One animation tag: its name (as the file writes it, at most 63 bytes; escape
// it before showing or logging) and the frames playing it visits, in order
// (a ping-pong tag over 0..3 visits 0 1 2 3 2 1).
struct SpriteAnimationTag {
    std::string name;
    std::vector<uint32_t> frames;
};

// Every frame composed over the canvas with its delay (frame_delay_ms), and
// the tags whose frame lists are not empty. Empty, which means "show the
// still", when the bytes are not an Aseprite sprite, fail to decode (the
// reason is logged), hold fewer than 2 frames or more than
// frame_list_frame_limit, or would pass frame_list_pixel_limit. `width` and
// `height` get the canvas size on success.
std::vector<ImageFrame> decode_aseprite_frames(ByteView bytes, uint32_t& width, uint32_t& height,
                                               std::vector<SpriteAnimationTag>& tags);

}  // namespace tarnwick
