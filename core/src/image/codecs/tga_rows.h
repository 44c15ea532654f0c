// A TGA's rows one at a time, in the order they are stored, as 8-bit RGBA
// the way the whole-picture reader gives them (5-5-5 colour spread over
// 0..255 with its top bit ignored, 16-bit grey read as grey and alpha,
// palette indices past the palette taken as 0). Only one row is held.
#pragma once

#include <cstdint>
#include <functional>

#include "tarnwick/image/image.h"

namespace tarnwick {

// Calls `row(y, pixels)` once for each row, y counted from the top of the
// picture as shown, pixels packed R in byte 0 up to A in byte 3; `row`
// returns false to stop. Returns false, having said nothing, for a file
// whose pixels do not all arrive or that it does not read (or when
// stopped): the caller decodes such a file whole, where its fault is
// named; rows handed out before then are to be thrown away.
bool tga_stream_rows(ByteView bytes, const std::function<bool(uint32_t y, const uint32_t* rgba)>& row);

}  // namespace tarnwick
