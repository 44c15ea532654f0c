// Decoders of single 4 x 4 blocks of the Direct3D block-compressed formats
// BC1-BC7. Texel i of a block is row i / 4, column i % 4. None of them
// allocates on the success path; the BC1-BC5 decoders take whole blocks and
// cannot fail, the BC6H and BC7 decoders refuse short blocks and reserved
// modes with an error text.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tarnwick/base/result.h"

namespace tarnwick {

using Rgba8Block = std::array<std::array<uint8_t, 4>, 16>;
using RgbaFloatBlock = std::array<std::array<float, 4>, 16>;
using RgbFloatBlock = std::array<std::array<float, 3>, 16>;

// 8 bytes: two 5:6:5 colours and 2-bit indices. With three_colour_allowed
// (BC1) a block whose first colour is not above its second has a half-way
// entry and transparent black; inside BC2/BC3 (not allowed) every block has
// four opaque entries.
Rgba8Block decode_bc1_block(const uint8_t* block, bool three_colour_allowed);
// 16 bytes: explicit 4-bit alpha, then a four-colour BC1 half.
Rgba8Block decode_bc2_block(const uint8_t* block);
// 16 bytes: an interpolated alpha block, then a four-colour BC1 half.
Rgba8Block decode_bc3_block(const uint8_t* block);
// 8 bytes: (r, r, r, 255).
Rgba8Block decode_bc4_block(const uint8_t* block);
// 16 bytes: red from bytes 0-7, green from bytes 8-15: (r, g, 0, 255).
Rgba8Block decode_bc5_block(const uint8_t* block);
// Signed variants: (v, v, v, 1) and (r, g, 0, 1) with values in [-1, 1].
RgbaFloatBlock decode_bc4_snorm_block(const uint8_t* block);
RgbaFloatBlock decode_bc5_snorm_block(const uint8_t* block);
// The 8-byte alpha block of BC3/BC4/BC5: two endpoints and 3-bit indices.
std::array<uint8_t, 16> decode_alpha_block(const uint8_t* block);
std::array<float, 16> decode_signed_alpha_block(const uint8_t* block);

// One BC6H block (BC6H_SF16 when is_signed, else BC6H_UF16) as 16 RGB float
// texels. Errors: "bc6h: block shorter than 16 bytes", "bc6h: reserved mode
// bit pattern", "bc6h: malformed mode-descriptor bit encountered".
Result<RgbFloatBlock> decode_bc6h_block(std::span<const uint8_t> block, bool is_signed);
// One BC7 block as 16 RGBA texels of 8 bits. Errors: "bc7: block shorter
// than 16 bytes", "bc7: reserved mode 8 (no mode bit set - corrupt block?)".
Result<Rgba8Block> decode_bc7_block(std::span<const uint8_t> block);

}  // namespace tarnwick
