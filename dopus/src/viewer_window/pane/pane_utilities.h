// Small utilities of the pane: copying a pane region into the window's
// scratch surface (from the screen or from the last rendered frame), and the
// two numbers of the generated light grid.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::dopus {

struct OffscreenDC;

// The byte a region outside the pane comes out as (a dark grey).
inline constexpr uint8_t kOutsidePaneByte = 32;

// BitBlt of `region` of `source` to the surface's origin; the surface is
// first filled with the grey byte when the region reaches outside the
// width x height pane. False without a source, a surface context or pixels.
bool copy_region_from_screen(OffscreenDC& surface, HDC source, const RECT& region, int32_t width, int32_t height);

// `out` (the region's width x height x 4 bytes) from a BGRA frame of
// width x height: pixels outside the frame grey (rows 32 throughout, columns
// 32, 32, 32, 255), inside the frame's colours made opaque. A frame that is
// not valid or not of that size fills `out` with the grey byte.
void copy_frame_region(std::span<uint8_t> out, std::span<const uint8_t> frame, bool frame_valid, int32_t width,
                       int32_t height, const RECT& region);
// The same into the surface's pixels (sized for the region).
void copy_region_from_frame(OffscreenDC& surface, std::span<const uint8_t> frame, bool frame_valid, int32_t width,
                            int32_t height, const RECT& region);

// Columns of a grid of `items` over a width x depth area.
uint64_t grid_columns(uint64_t items, double width, double depth);
// One channel of a pale colour of hue h (0..6): n 5, 3 and 1 give red,
// green and blue at saturation 0.5 and value 1.
float pastel_channel(float hue, float n);

}  // namespace tarnwick::dopus
