// Palette indices to 32-bit colours through a 256-entry table: what the GIF
// and BMP decoders do for every pixel of a palette picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tarnwick {

using PaletteTable = std::array<uint32_t, 256>;

// out[i] = table[indices[i]] for i below count. With AVX2 (chosen once per
// process) eight indices go through one gather; the result is the same.
void expand_palette(const uint8_t* indices, size_t count, const PaletteTable& table, uint32_t* out);

}  // namespace tarnwick
