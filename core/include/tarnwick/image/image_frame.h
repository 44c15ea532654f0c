// One frame of an animated picture, as the frame decoders (GIF, APNG, and
// any other animated format) hand them to the player, and the caps every
// frame list obeys.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/image/limits.h"

namespace tarnwick {

// The whole canvas after the frame is composed: 8-bit RGBA (4 bytes a pixel,
// red first, rows top first, no padding); frame lists hold composed
// canvases, never differences. The canvas size travels beside the list.
struct ImageFrame {
    std::vector<uint8_t> rgba;
    uint32_t delay_ms = 100;
};

// All frames of one list together hold at most this many pixels (256 MiB of
// RGBA), checked before any frame is decoded.
inline constexpr uint64_t frame_list_pixel_limit = picture_pixel_limit;
// The most frames of one list. A tiny canvas would otherwise let a small
// file ask for millions of frames, each with its own allocation; files with
// more frames play their first this many.
inline constexpr uint32_t frame_list_frame_limit = 16384;

// Delays below 20 ms are shown for 100 ms, as browsers do.
inline uint32_t frame_delay_ms(uint32_t ms) { return ms < 20 ? 100 : ms; }

// True when `frames` canvases of width x height stay within
// frame_list_pixel_limit (64-bit products, no wrap-around).
inline bool frame_list_fits(uint64_t frames, uint32_t width, uint32_t height) {
    const uint64_t canvas = uint64_t(width) * height;
    return canvas == 0 || frames <= frame_list_pixel_limit / canvas;
}

// How many canvases of width x height one list may hold: the frame cap, or
// fewer when the pixel cap is reached first (64-bit products).
inline uint64_t frame_list_room(uint32_t width, uint32_t height) {
    const uint64_t canvas = uint64_t(width) * height;
    if (canvas == 0) return frame_list_frame_limit;
    const uint64_t by_pixels = frame_list_pixel_limit / canvas;
    return by_pixels < frame_list_frame_limit ? by_pixels : frame_list_frame_limit;
}

}  // namespace tarnwick
