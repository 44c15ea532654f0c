// The view's pixel look on finished pictures: the palette it snaps to (made
// from a picture's opaque pixels for the look's colour count, or one of the
// two fixed palettes) kept for the file, the scene and the count, and its
// application with the look's dither and outline. Pictures are premultiplied
// BGRA8, rows from the top, as captures give them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/image/palette.h"
#include "tarnwick/look/look_settings.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// The fixed palettes of the look's palette choice: 1 "PICO-8" (16 colours),
// 2 "Endesga 32" (32 colours), sorted by luma as extracted palettes are;
// empty for 0 "Model" (made from the picture) and anything else.
const std::vector<PaletteColour>& fixed_pixel_palette(int32_t choice);

// The colour count of a made palette: the look's "Colours" rounded, held to
// 2 .. 256.
uint32_t pixel_look_colour_count(const LookSettings::Pixel& look);

// What a made palette was made for. A fixed palette needs no key.
struct PixelLookKey {
    std::wstring file;
    uint64_t scene = 0;  // the scene's identity and revision, folded
    uint32_t count = 0;
    bool operator==(const PixelLookKey&) const = default;
};

struct PixelLookCache {
    bool made = false;
    PixelLookKey key;
    std::vector<PaletteColour> palette;
};

// The palette the look snaps this picture to: a fixed palette, or the
// cached one when it was made for the same file, scene and count; else one
// made from this picture's opaque pixels and kept. An empty palette (no
// opaque pixel to make one from) is not kept, so the next picture tries
// again.
const std::vector<PaletteColour>& pixel_look_palette(PixelLookCache& cache, const LookSettings::Pixel& look,
                                                     const PixelLookKey& key, std::span<const uint8_t> pixels,
                                                     uint32_t width, uint32_t height);

// A frame drawn for the pixel look keeps its hard edges: no jitter between
// samples (flag 0x2) and none of the two top flag bits' softening.
void keep_pixel_edges(wire::RenderSettings& settings);

// Snaps the picture to the look's palette with its two options; false (the
// pixels untouched) when the span does not hold width x height pixels.
bool apply_pixel_look(PixelLookCache& cache, const LookSettings::Pixel& look, const PixelLookKey& key,
                      std::span<uint8_t> pixels, uint32_t width, uint32_t height);

// A finished picture under the pixel look: drawn at the look's small size,
// snapped there, and blown up to the picture's size, each small pixel a
// block. The cache is a copy of the window's, taken along to a job and
// given back to it with the palette the job made.
struct PixelLookFrame {
    bool on = false;
    uint32_t width = 0, height = 0;  // the small frame drawn
    LookSettings::Pixel look;
    PixelLookKey key;
    PixelLookCache cache;
};

// Snaps the small frame in `pixels` and blows it up to width x height;
// false (the pixels untouched) when they do not hold the small frame.
bool finish_pixel_look_frame(PixelLookFrame& frame, std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus
