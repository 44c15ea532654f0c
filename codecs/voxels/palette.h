// The palette step of the voxel readers whose cells carry free 24-bit
// colours: the colours of all cells become at most 255 palette entries
// (coarsened one bit per channel at a time until they fit), every cell gets
// its index byte, and the entries become materials of the mesh.
#pragma once

#include <cstdint>

#include "tarnwick/codecs/voxels/builder.h"

namespace tarnwick::codecs {

struct VoxelPalette {
    // One per cell in the reader's order: 0 is an empty cell, anything else
    // R (low byte), G, B and an alpha byte the palette ignores.
    Grow<uint32_t> colours;
    uint32_t precision = 0;      // low bits dropped per channel, 0..7
    uint32_t entries[256] = {};  // 1..count: quantised colour, alpha 255
    uint32_t count = 0;
};

// Builds entries, count and precision from the colours and writes one index
// byte per cell into `indices` (as many bytes as there are colours); empty
// cells get 0.
void palette_resolve(VoxelPalette& palette, uint8_t* indices);

// Fills `material_map` with -1, then appends one material per entry
// 1..count (linear base colour, roughness 0.8, ior 1.5) and records its
// index. False when the materials cannot grow.
bool palette_materials(const uint32_t entries[256], uint32_t count, int32_t material_map[256], MeshOutput& out);

void palette_destroy(VoxelPalette& palette);

// An 8-bit sRGB value as linear light.
float srgb_byte_to_linear(uint32_t byte);

}  // namespace tarnwick::codecs
