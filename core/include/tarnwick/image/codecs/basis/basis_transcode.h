// The Basis Universal payloads the KTX2 decoder reads, turned into 8-bit
// RGBA: ETC1S blocks compressed with BasisLZ (global endpoint and selector
// codebooks, Huffman tables, per-slice block indices) and UASTC 4x4 blocks.
// Every count, length and index read from the data is checked before use;
// a damaged stream gives an error text, never a read outside the bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/image/image.h"

namespace tarnwick::basis {

// The RGBA buffer a slice is decoded into: `width` x `height` texels, four
// bytes each, rows `width * 4` bytes apart. Blocks that reach past the
// picture's edge write only the texels inside it.
struct RgbaTarget {
    uint8_t* pixels = nullptr;
    uint32_t width = 0, height = 0;
};

// A canonical Huffman code read from a BasisLZ stream (codes up to 16 bits,
// up to 16,384 symbols).
struct HuffmanCode {
    std::array<uint16_t, 17> count{};  // codes of each length
    std::vector<uint16_t> symbols;     // sorted by code length, then symbol
};

// One ETC1S codebook entry: a 5-bit-per-channel base colour and the index
// of its intensity modifier table.
struct Etc1sEndpoint {
    uint8_t r = 0, g = 0, b = 0, inten = 0;
};

// The BasisLZ data shared by every slice of a file.
struct Etc1sCodebooks {
    std::vector<Etc1sEndpoint> endpoints;
    std::vector<uint32_t> selectors;  // 16 two-bit selectors, row y in byte y, texel x at bits 2x
    HuffmanCode endpoint_pred, delta_endpoint, selector, selector_rle;
    uint32_t history_size = 0;
};

// Reads the endpoint codebook (`endpoint_count` entries), the selector
// codebook (`selector_count` entries) and the slice Huffman tables. Texts:
// "the endpoint codebook is damaged", "the selector codebook is damaged",
// "the file uses a global selector codebook, which is not read",
// "the Huffman tables are damaged", "the codebooks are empty".
Result<Etc1sCodebooks> read_etc1s_codebooks(ByteView endpoints, uint32_t endpoint_count, ByteView selectors,
                                            uint32_t selector_count, ByteView tables);

// Decodes one ETC1S slice of `blocks_x` x `blocks_y` blocks. A colour slice
// writes red, green and blue; an alpha slice writes alpha from the decoded
// green. `video` forbids the previous-frame prediction (only the first
// frame, always a key frame, is decoded). Returns "" or the error text
// ("the ETC1S slice is damaged").
std::string decode_etc1s_slice(const Etc1sCodebooks& books, ByteView slice, uint32_t blocks_x, uint32_t blocks_y,
                               bool alpha_slice, bool video, const RgbaTarget& target);

// Decodes one 16-byte UASTC block into 16 RGBA texels in raster order.
// False for a reserved mode or an out-of-range partition pattern.
bool decode_uastc_block(const uint8_t* block, uint8_t rgba[64]);

// Decodes `blocks_x` x `blocks_y` UASTC blocks (16 bytes each, raster order)
// from `data`, which must hold them all. Returns "" or the error text
// ("the UASTC data is shorter than its blocks", "a UASTC block is damaged").
std::string decode_uastc_slice(ByteView data, uint32_t blocks_x, uint32_t blocks_y, const RgbaTarget& target);

}  // namespace tarnwick::basis
