// The block expanders and predictors of TIFF strips and tiles. Each expander
// fills `out` with exactly `expected` bytes on success (a short result padded
// with zeros, excess cut off) and returns false for data it cannot expand;
// none of them throws on bad data.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

// Compression 1: copy, then pad or cut. Never fails.
bool tiff_copy_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);
// Compression 5: TIFF's LZW (9 to 12 bit codes, most significant bit first,
// early change), and the old form some early writers made (codes least
// significant bit first, widened one code later), told by its first bytes.
bool tiff_lzw_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);
// Compression 32773.
bool tiff_packbits_decode(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);
// Compressions 8 and 32946: a zlib stream. Output past `expected` (some
// writers append extra data to the last strip) is cut off, not refused.
bool tiff_inflate_block(std::span<const uint8_t> block, std::vector<uint8_t>& out, uint64_t expected);

// Compression 7 (new-style JPEG): decodes the block with its tables and
// writes it straight into `picture` at block column i, row j of a grid of
// block_w x block_h blocks; colour through gamma22_to_linear_table, alpha 1.
// A block that does not decode leaves the picture as it was (false).
struct TiffJpegBlock {
    std::span<const uint8_t> tables;
    uint32_t photometric = 0;
    uint32_t samples = 0;
    bool data_is_ycbcr = false;
    uint32_t block_w = 0, block_h = 0;
    uint32_t column = 0, row = 0;
};
bool tiff_jpeg_block(std::span<const uint8_t> block, const TiffJpegBlock& where, Image& picture);

// Predictor 2 on one row of `width` pixels of `samples` samples of `bits`
// bits: integer formats (1, 2) of 8, 16 or 32 bits add modulo 2^bits, float
// format 3 of 32 or 64 bits adds in double precision; other widths are left.
void undo_horizontal_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits,
                               uint32_t sample_format, bool big_endian);
// Predictor 3 on one row: byte differencing undone, then the byte planes
// (most significant first) put back into samples in the file's byte order.
// `scratch` is reused between rows.
void undo_float_predictor(uint8_t* row, uint32_t width, uint32_t samples, uint32_t bits,
                          bool big_endian, std::vector<uint8_t>& scratch);

}  // namespace tarnwick
