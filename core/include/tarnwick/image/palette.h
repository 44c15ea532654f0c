// The pixel look's palette: a median-cut palette of up to N colours taken
// from a frame, and the snapping of every opaque pixel of a frame to it,
// optionally with a 4 x 4 ordered dither and a one-pixel outline. Frames are
// premultiplied BGRA8, rows from the top; palette entries are straight RGB,
// red first, sorted by luma (299 R + 587 G + 114 B). Opaque: alpha >= 128.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick {

using PaletteColour = std::array<uint8_t, 3>;  // R, G, B

struct PaletteOptions {
    uint8_t dither = 0;
    uint8_t outline = 0;
};

// Empty when n is 0, the span is shorter than width x height x 4 bytes, or
// no pixel is opaque.
std::vector<PaletteColour> extract_palette(std::span<const uint8_t> pixels, uint32_t width,
                                           uint32_t height, uint32_t n);
// Rewrites the pixels in place: transparent ones to (0, 0, 0, 0), opaque
// ones to their nearest palette colour with alpha 255 (their own straight
// colour when the palette is empty). Does nothing for a short span.
void apply_palette(std::span<uint8_t> pixels, uint32_t width, uint32_t height,
                   const std::vector<PaletteColour>& palette, PaletteOptions options);
// The straight RGB of one premultiplied BGRA pixel.
PaletteColour unpremultiply_rgb(const uint8_t* bgra);
// The weighted red-mean squared distance used for matching.
float palette_distance(float r, float g, float b, const PaletteColour& entry);
// The first entry with the smallest distance; the palette must not be empty.
PaletteColour nearest_palette_colour(float r, float g, float b, const std::vector<PaletteColour>& palette);

}  // namespace tarnwick
