// Animated pictures as one strip: `is_animated` tells cheaply, from the
// leading bytes and block headers, whether a GIF, Aseprite sprite, WebP or
// PNG holds an animation; `load_animated_frames` decodes its frames with the
// format's frame decoder and lays them one under the other in a tall
// picture of equal cells (frame i at rows i x frame_height onwards).
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/image/codecs/aseprite_frames.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

using AnimationTag = SpriteAnimationTag;

struct AnimatedFrames {
    // frame_width x (frame_height x frames), linear RGBA floats (colour
    // through the 2.2 curve, alpha / 255); `transfer` 1, `two_channel` 0.
    Image strip;
    uint32_t frame_width = 0, frame_height = 0;
    std::vector<uint32_t> durations;  // ms, one a frame
    std::vector<AnimationTag> tags;   // Aseprite only
    bool present = false;             // false: the bytes gave no animation
    // The file held more frames than the frame and pixel caps let into one
    // strip; the strip holds the first ones that fit.
    bool stopped_at_limit = false;
};

// Image descriptors of a GIF found by walking its blocks, stopping at 2; 0
// for fewer than 13 bytes. A block running past the end gives the count so
// far.
uint32_t count_gif_frames(ByteView bytes);

// True for a GIF of two or more images, an Aseprite sprite of more than one
// frame, a WebP whose VP8X flags say animation, or a PNG with an acTL of
// more than one frame before its first IDAT. Never decodes.
bool is_animated(ByteView bytes);

// The strip of an animated file; present = false for bytes of no known
// animation, a file of fewer than 2 frames, a zero canvas side, or frames
// the decoder refuses. Never throws.
AnimatedFrames load_animated_frames(ByteView bytes);

}  // namespace tarnwick
