// The placeholder mark: the thumbnail of a model that was recognised but
// cannot be drawn. Two PNG pictures (32 x 32 and 512 x 512, 8-bit RGBA)
// embedded in this library as RCDATA resources "TARNWICK_PLACEHOLDER_SMALL"
// and "TARNWICK_PLACEHOLDER_LARGE".
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace tarnwick::explorer {

// A premultiplied top-down 32-bit bitmap of the mark, fitted into
// size x size (the small picture up to 32, else the large one, never
// enlarged); the caller owns it. Null, with a WARN line "shell: the
// placeholder resource is missing from this module" or "shell: the
// placeholder would not decode: ...", when it cannot be made.
HBITMAP placeholder_tile(uint32_t size);

// Straight-alpha B,G,R,A bytes (render_full_view's) premultiplied in place,
// as a WTSAT_ARGB bitmap holds them.
void premultiply_bgra(std::span<uint8_t> pixels);

}  // namespace tarnwick::explorer
