// A PNG's rows one at a time, inflated and unfiltered as the compressed
// data arrives, as 8-bit RGBA the way the whole-picture reader gives them
// (16-bit samples keep their high byte, grey of 1, 2 and 4 bits is spread
// over 0..255, tRNS colours become transparent). Only two rows are held.
#pragma once

#include <cstdint>
#include <functional>

#include "tarnwick/image/image.h"

namespace tarnwick {

// Calls `row(y, pixels)` for rows 0 to height - 1 of a non-interlaced PNG,
// pixels packed R in byte 0 up to A in byte 3; `row` returns false to stop.
// Returns false, having said nothing, for a file it does not read to the
// end (interlaced, damaged, cut short, an unknown critical chunk, stopped):
// the caller decodes such a file whole, where its fault is named; rows
// handed out before then are to be thrown away. Each chunk is checked as
// it is reached, so a file is never walked whole before its rows: reading
// stops once the data left could not cover the picture (see
// `png_idat_can_cover`), and the end of each chunk read goes to `done`.
bool png_stream_rows(ByteView bytes, const std::function<bool(uint32_t y, const uint32_t* rgba)>& row,
                     const BytesDone& done = {});

// Whether `idat` bytes of compressed data could fill the first row and a
// quarter of a width x height PNG of `bits` bits a pixel. Deflate gives at
// most 1032 bytes for one, and each filtered row holds a filter byte.
bool png_idat_can_cover(uint64_t idat, uint64_t width, uint64_t height, uint64_t bits);

}  // namespace tarnwick
