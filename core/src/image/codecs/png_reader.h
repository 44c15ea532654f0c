// PNG pictures through libspng, for the stb decoder (which keeps TGA) and
// the APNG frames. libspng checks every chunk (lengths, order, CRCs of the
// critical ones) and inflates as it reads rows, so a short or damaged file
// gives a text, never a read past its bytes. Its allocations are charged to
// the calling thread's decode budget (stb_budget.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "image/codecs/stb_budget.h"
#include "tarnwick/base/result.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

struct PngHeader {
    uint32_t width = 0, height = 0;
    // Samples a pixel as stored: grey 1, grey and alpha 2, colour 3, colour
    // and alpha 4, palette 3 (4 with a transparency chunk).
    uint32_t channels = 0;
    uint32_t depth = 0;   // bits a sample (an index for palette pictures)
    uint32_t colour = 0;  // the colour type
    bool interlaced = false;
};

struct BudgetFree {
    void operator()(uint8_t* p) const { stb_budget_free(p); }
};
using PngRgba = std::unique_ptr<uint8_t, BudgetFree>;

// The header (and, for palette pictures, the chunks up to the image data).
// Texts: "PNG: <reason>", for example "PNG: not a PNG file".
Result<PngHeader> read_png_header(ByteView bytes);

// The whole picture as 8-bit RGBA, rows from the top: 16-bit samples keep
// their high byte, grey of 1, 2 and 4 bits is spread over 0..255, a tRNS
// colour becomes transparent. The pixels come from the budget. Texts as
// read_png_header's; a refusal of the budget gives "PNG: out of memory"
// with the thread's over-budget flag set.
Result<PngRgba> read_png(ByteView bytes);

// The picture as read_png gives it, or for a file that ends early (cut
// short, its image data breaking off): for a non-interlaced one the complete
// rows above opaque black ones, `complete_rows` saying how many arrived; for
// an interlaced one the picture its complete passes give (each pixel the
// one at the top left of the cell of the last pass), `complete_passes`
// saying how many of the seven arrived. Texts as read_png's (a file that
// ends before its first row or its first pass is complete has no complete
// rows).
struct PngPicture {
    PngRgba rgba;
    uint32_t complete_rows = 0;
    bool interlaced = false;
    uint32_t complete_passes = 0;  // of an interlaced file: 7 when whole
};
Result<PngPicture> read_png_rows(ByteView bytes);

// Calls `row(y, pixels)` for rows 0 to height - 1 of a non-interlaced PNG as
// libspng inflates them, pixels as read_png gives them; `row` returns false
// to stop. Returns false, having said nothing, for a file it does not read
// to the end (interlaced, damaged, cut short, stopped): the caller decodes
// such a file whole, where its fault is named; rows handed out before then
// are to be thrown away. Reading stops once the data left could not cover
// the picture (see `png_idat_can_cover`), and the end of each stretch of
// the file read goes to `done`.
bool png_stream_rows(ByteView bytes, const std::function<bool(uint32_t y, const uint32_t* rgba)>& row,
                     const BytesDone& done = {});

// Whether `idat` bytes of compressed data could fill the first row and a
// quarter of a width x height PNG of `bits` bits a pixel. Deflate gives at
// most 1032 bytes for one, and each filtered row holds a filter byte.
bool png_idat_can_cover(uint64_t idat, uint64_t width, uint64_t height, uint64_t bits);

}  // namespace tarnwick
