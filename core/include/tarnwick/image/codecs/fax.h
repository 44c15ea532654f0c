// CCITT fax decoding of one strip or tile of a bilevel TIFF picture:
// modified Huffman (TIFF compression 2), T.4 (3) and T.6 (4).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick {

// mode: 0 modified Huffman, 1 T.4, 2 T.6. Bit 0 of t4_options: T.4 rows may
// be two-dimensional (each row then begins, after its end-of-line code, with
// a tag bit). reversed: the bytes are stored least significant bit first
// (TIFF FillOrder 2).
//
// `out` becomes rows x ceil(width / 8) bytes, zero first; each decoded row
// is written as packed bits, most significant first, 1 for a pixel of a
// black run. Returns true when every row decoded; on a bad code the rows
// before it stay decoded and the rest stay zero. Never throws on bad data.
bool decode_fax_block(std::span<const uint8_t> block, uint32_t width, uint32_t rows, int mode,
                      uint32_t t4_options, bool reversed, std::vector<uint8_t>& out);

}  // namespace tarnwick
