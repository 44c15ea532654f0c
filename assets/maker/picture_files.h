// The two file formats the shipped pictures are written in: Radiance RGBE
// (.hdr) for the environments, PNG for the floors and the swatches. Both,
// and the demo scene, write the whole file through a temporary beside it, so
// a build that stops half-way leaves no truncated file that a later build
// would take as made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::assets {

// A float RGB picture, rows from the top, linear values.
struct Rgb_Picture {
    uint32_t width = 0, height = 0;
    std::vector<float> rgb;  // 3 floats a pixel
};

// Radiance RGBE with run-length encoded scanlines ("-Y H +X W"). Returns
// false with `error` set when the file cannot be written.
bool write_hdr(const std::string& path, const Rgb_Picture& picture, std::string& error);

// An 8-bit PNG of 1 to 4 channels (grey, grey and alpha, RGB, RGBA), rows
// from the top.
bool write_png(const std::string& path, uint32_t width, uint32_t height, uint32_t channels,
               const std::vector<uint8_t>& pixels, std::string& error);

// Writes the bytes as the whole file through "<path>.part" beside it.
bool write_whole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Linear to sRGB-encoded byte, clamped to 0..1 first.
uint8_t linear_to_srgb8(float v);

}  // namespace tarnwick::assets
