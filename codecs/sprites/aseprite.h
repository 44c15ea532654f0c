// The Aseprite reader: the whole file read first (layers, cels, palettes,
// tilesets and tags of every frame), then every frame composed over the
// canvas as 8-bit RGBA with the layers' blend modes and opacities.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnwick::codecs {

struct AsepriteTag {
    std::string name;
    int32_t from = 0;
    int32_t to = 0;
    int32_t direction = 0;  // 0 forward, 1 reverse, 2 ping-pong, 3 ping-pong reverse
};

struct AsepriteSprite {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frame_count = 0;
    std::vector<uint8_t> pixels;  // width x height x 4 a frame, frame after frame
    std::vector<uint32_t> durations;
    std::vector<AsepriteTag> tags;
    uint32_t layer_count = 0;  // layer chunks read
    uint64_t cel_count = 0;    // cels held over all frames, linked ones included
};

// The limit of the working memory one decode may take besides its output:
// inflated cels and tilesets.
inline constexpr uint64_t aseprite_working_limit = uint64_t(1) << 30;

// An empty text and the sprite, or the reason (the texts of ta_decode).
std::string decode_aseprite(std::span<const uint8_t> bytes, AsepriteSprite& out);

// One pixel of a cel over the canvas, both straight-alpha RGBA in 0..1;
// `mode` 0..18 (normal to divide). Returns the canvas pixel afterwards.
struct Rgbaf {
    float r = 0, g = 0, b = 0, a = 0;
};
Rgbaf blend_pixel(Rgbaf canvas, Rgbaf source, float strength, uint32_t mode);

}  // namespace tarnwick::codecs
