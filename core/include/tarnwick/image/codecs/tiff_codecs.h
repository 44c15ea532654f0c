// The block expanders and predictors of TIFF strips and tiles. Each expander
// fills `out` with exactly `expected` bytes (what the data gave, then zeros;
// excess cut off) and returns how many of them the data gave: `expected`
// for a block read whole, less for data that is short or damaged part way
// (the bytes before the damage are kept), 0 for data it cannot expand. None
// of them throws on bad data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

// Compression 1: copy, then pad or cut.
uint64_t tiff_copy_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);
// Compression 5: TIFF's LZW (9 to 12 bit codes, most significant bit first,
// early change), and the old form some early writers made (codes least
// significant bit first, widened one code later), told by its first bytes.
uint64_t tiff_lzw_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);
// Compression 32773.
uint64_t tiff_packbits_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);
// Compressions 8 and 32946: a zlib stream. Output past `expected` (some
// writers append extra data to the last strip) is cut off, not refused.
uint64_t tiff_inflate_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);

// How much of a block was read.
enum class TiffBlockRead { none, partly, whole };

// Compression 7 (new-style JPEG): decodes the block with its tables through
// the JPEG reader of .jpg files (a frame of more pixels than the block is
// refused, libjpeg's working memory capped) and writes it straight into
// `picture` at block column i, row j of a grid of block_w x block_h blocks,
// cut at the block and the picture; colour through gamma22_to_linear_table
// (white-is-zero grey, photometric 0, turned round first), alpha 1. A block that does not decode leaves the picture as it was
// (none); one whose data ends early shows what arrived (partly).
struct TiffJpegBlock {
    std::span<const uint8_t> tables;
    uint32_t photometric = 0;
    uint32_t samples = 0;
    bool data_is_ycbcr = false;
    uint32_t block_w = 0, block_h = 0;
    uint32_t column = 0, row = 0;
};
TiffBlockRead tiff_jpeg_block(std::span<const uint8_t> block, const TiffJpegBlock& where, Image& picture);

// Predictor 2 on one row of `width` pixels of `samples` samples of `bits`
// bits (8, 16, 32 or 64; other widths are left): each sample adds the one
// before it modulo 2^bits, floats too (the writer differences their bits as
// integers of the sample's width).
void undo_horizontal_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits, bool big_endian);
// Predictor 3 on one row: byte differencing undone, then the byte planes
// (most significant first) put back into samples in the file's byte order.
// `scratch` is reused between rows.
void undo_float_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits,
                          bool big_endian, std::vector<uint8_t>& scratch);

}  // namespace tarnwick
