/*
 * Pushes packed colour cells into a palette, resolves them to one-byte indices and checks the
 * entries that result. Resolved owns the palette, and resolve works in a fixed order: all cells
 * first, then the index buffer, then palette_resolve. Index 0 stays reserved for empty cells, so
 * 255 colours fit exactly and a 256th forces coarser ones. The last test also turns entries into
 * materials.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "voxels/palette.h"

using namespace tarnwick::codecs;

namespace {

struct Resolved {
    VoxelPalette palette;
    std::vector<uint8_t> indices;
    ~Resolved() { palette_destroy(palette); }
};

void resolve(Resolved& r, const std::vector<uint32_t>& cells) {
    for (uint32_t c : cells) ASSERT_TRUE(r.palette.colours.push(c));
    // 0xEE stands out as a leftover if palette_resolve skips a cell.
    r.indices.assign(cells.size(), 0xEE);
    palette_resolve(r.palette, r.indices.data());
}

}  // namespace

TEST(VoxelPalette, UpTo255ColoursStayExact) {
    std::vector<uint32_t> cells = {0};
    for (uint32_t i = 1; i <= 255; ++i) cells.push_back(0x01000000u | i);  // blue 0, green 0, red i
    cells.push_back(0x7F000005u);  // red 5 again, another alpha: the same entry
    Resolved r;
    resolve(r, cells);
    EXPECT_EQ(r.palette.precision, 0u);
    EXPECT_EQ(r.palette.count, 255u);
    EXPECT_EQ(r.indices[0], 0);
    EXPECT_EQ(r.indices[5], 5);
    EXPECT_EQ(r.indices[256], 5);
    EXPECT_EQ(r.palette.entries[5], 0xFF000005u);  // alpha 255 whatever the cell said
}

TEST(VoxelPalette, A256thColourCoarsensEveryCell) {
    std::vector<uint32_t> cells;
    for (uint32_t i = 0; i < 256; ++i) cells.push_back(0xFF000000u | i << 8);  // 256 greens
    Resolved r;
    resolve(r, cells);
    EXPECT_EQ(r.palette.precision, 1u);
    // Greens 2k and 2k + 1 share their upper seven bits, so 256 colours fall into 128 pairs.
    EXPECT_EQ(r.palette.count, 128u);
    // Green 0x21 keeps its upper seven bits and gets its lowest bit set;
    // red and blue (0) become 1.
    EXPECT_EQ(r.palette.entries[r.indices[0x21]], 0xFF012101u);
    EXPECT_EQ(r.indices[0x20], r.indices[0x21]);
}

TEST(VoxelPalette, EmptyCellsGiveNoEntriesAndMaterialsAreLinear) {
    Resolved r;
    resolve(r, {0, 0, 0});
    EXPECT_EQ(r.palette.count, 0u);
    EXPECT_EQ(r.indices, (std::vector<uint8_t>{0, 0, 0}));

    MeshOutput out;
    ASSERT_TRUE(out.materials.push(VoxelMaterial{}));  // one material already there
    uint32_t entries[256] = {0, 0xFFFFFFFFu, 0xFF0A0A0Au};
    int32_t map[256];
    ASSERT_TRUE(palette_materials(entries, 2, map, out));
    // Materials are appended: with one already present, entry 1 maps to material 1. Index 0 is
    // empty and index 3 lies past the count of 2, so both give -1.
    EXPECT_EQ(map[0], -1);
    EXPECT_EQ(map[1], 1);
    EXPECT_EQ(map[2], 2);
    EXPECT_EQ(map[3], -1);
    EXPECT_FLOAT_EQ(out.materials.data[1].base_colour[0], 1.0f);
    // 10 / 255 is about 0.039, on the straight part of the sRGB curve, where linear is the value
    // over 12.92.
    EXPECT_NEAR(out.materials.data[2].base_colour[0], 10.0f / 255 / 12.92f, 1e-7f);
    EXPECT_FLOAT_EQ(out.materials.data[2].roughness, 0.8f);
    EXPECT_FLOAT_EQ(out.materials.data[2].ior, 1.5f);
    out.free_all();
}
