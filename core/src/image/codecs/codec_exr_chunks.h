// The chunk checks that run before OpenEXR's C++ reader is handed a file.
// That reader takes a chunk whose stored bytes are fewer than its lines
// need for compressed data, and one stored raw as the lines themselves,
// without comparing the two: a chunk of an uncompressed file shorter than
// its lines makes it read past the chunk, and past the file. So every
// chunk the reader will read is looked up in the file's chunk table (or,
// where the table leads nowhere, among the chunks laid one after another
// behind it, as the reader itself rebuilds a damaged table) and its stored
// size compared with what its lines need.
#pragma once

#include <cstdint>

#include <ImfHeader.h>
#include <ImfTiledInputFile.h>

#include "tarnwick/image/image.h"

namespace tarnwick::exr {

// Every block of a scanline file, through the chunk table that starts at
// `table` (the first byte after the header, 0 when unknown). Throws
// Iex::InputExc: "the block at line 0 holds 16 bytes but its lines need
// 8208", "the chunk table does not lead to the block at line 16" (the
// second only when `every_block`; otherwise only the blocks found are
// checked).
void check_scanline_chunks(ByteView bytes, uint64_t table, const Imf::Header& header, bool every_block = true);

// Every tile of level (level_x, level_y) of a tiled file, its levels and
// tiles counted by the C++ reader `file`. Throws Iex::InputExc:
// "tile (0, 0) of level (0, 0) holds 380 bytes but its pixels need 384",
// "the chunk table does not lead to tile (1, 0) of level (0, 0)".
void check_tile_chunks(ByteView bytes, uint64_t table, const Imf::TiledInputFile& file, int level_x, int level_y);

}  // namespace tarnwick::exr
