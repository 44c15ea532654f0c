// The voxel mesh builder: a dense grid of palette indices becomes the quads
// between filled and empty cells, merged greedily per slice and palette
// index, transformed to model space and appended to a MeshOutput.
#pragma once

#include <cstdint>

#include "tarnwick/codecs/voxels/builder.h"

namespace tarnwick::codecs {

// Cell (x, y, z) is cells[x + size_x * (y + size_y * z)]; 0 is empty,
// 1..255 a palette index. Valid when every size is at least 1 and
// cell_count equals their product.
struct VoxelGrid {
    int64_t size_x = 0;
    int64_t size_y = 0;
    int64_t size_z = 0;
    const uint8_t* cells = nullptr;
    int64_t cell_count = 0;
};

enum class MeshStatus {
    Done,           // appended, or nothing to do (an invalid or empty grid)
    Out_Of_Memory,  // nothing appended
    Too_Large,      // nothing appended: the mesh would reach 2^31 vertices or indices
};

// Appends the grid's visible faces. `transform` is a column-major 4x4 matrix
// mapping cell corners to model space; `material_map` gives, per palette
// index, the material index to write (below 1 means material 0). A frame tag
// of 0 or more is written per vertex (earlier untagged vertices get tag 0);
// a negative tag writes none. The six face directions are meshed in
// parallel, five of them on worker threads that are joined before return
// (grids of fewer than 65,536 cells are meshed on the calling thread).
MeshStatus mesh_voxels(const VoxelGrid& grid, const float transform[16], const int32_t material_map[256],
                       MeshOutput& out, int64_t frame_tag);

}  // namespace tarnwick::codecs
