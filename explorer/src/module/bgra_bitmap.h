// A B,G,R,A picture (4 bytes a pixel, rows top first) as a top-down 32-bit
// DIB section, the bitmap the shell takes for a thumbnail.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace tarnwick::explorer {

// The caller owns the bitmap; null when the sizes are 0 or above 32768, the
// view holds fewer than width x height x 4 bytes, or GDI refuses.
HBITMAP bgra_to_hbitmap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

}  // namespace tarnwick::explorer
