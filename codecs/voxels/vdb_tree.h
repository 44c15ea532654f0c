// The sparse float tree of the OpenVDB (5-4-3) layout that the OpenVDB and
// NanoVDB readers fill, and its meshing: a level set becomes its zero
// surface, a fog volume a dense density grid of at most 256 cells a side.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnwick/codecs/voxels/builder.h"
#include "voxels/vox.h"

namespace tarnwick::codecs {

struct VdbOrigin {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const VdbOrigin&) const = default;
};

struct VdbOriginHash {
    size_t operator()(const VdbOrigin& o) const {
        return size_t(uint32_t(o.x) * 73856093u ^ uint32_t(o.y) * 19349663u ^ uint32_t(o.z) * 83492791u);
    }
};

struct VdbRootTile {
    int32_t x, y, z;  // origin of a 4096^3 tile
    float value;
};

// An internal node: 32^3 entries of 128^3 voxels (upper) or 16^3 entries of
// 8^3 voxels (lower); an entry without a child holds a tile value.
struct VdbNode {
    VdbOrigin origin;
    std::vector<uint64_t> child_mask;
    std::vector<float> values;
};

// Voxel (i, j, k) is entry i * 64 + j * 8 + k, at origin + (i, j, k).
struct VdbLeaf {
    VdbOrigin origin;
    uint64_t value_mask[8] = {};
    float values[512] = {};
};

struct VdbTree {
    float background = 0;
    bool half = false;
    uint32_t compression = 0;  // bit 0 zip, bit 1 active mask, bit 2 Blosc
    std::vector<VdbRootTile> root_tiles;
    std::unordered_map<VdbOrigin, VdbNode, VdbOriginHash> upper, lower;
    std::vector<VdbLeaf> leaves;
    std::unordered_map<VdbOrigin, int64_t, VdbOriginHash> leaf_index;
    // An index-space point p lies at p.x row[0] + p.y row[1] + p.z row[2] + t.
    float row[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float t[3] = {0, 0, 0};
};

enum class VdbMode { level_set, fog };

// Appends the surface (level set) or the dense volume (fog) to `mesh`.
// Returns an empty text, or "vdb: cancelled", "vdb: nothing crosses the
// surface", "vdb: the density is empty", "vdb: out of memory", "vdb: the
// mesh is too large".
std::string_view vdb_mesh(const VdbTree& tree, VdbMode mode, MeshOutput& mesh, VoxCancel cancel);

// Whether an upper or lower node holds a tile of positive density: a fog
// volume may have no leaf at all (a uniform box that OpenVDB keeps as
// tiles).
bool vdb_has_node_tiles(const VdbTree& tree);

// Box-filters the tree's leaves and constant tiles onto a dense grid of
// `size` cells of `step` voxels from `origin` (index space); `out` holds
// size x * size y * size z values.
void brick_fill(const VdbTree& tree, const int32_t origin[3], const int64_t size[3], int64_t step, float* out);

// Turns the temperature and flame channels (each empty or one value per
// density cell) into the heat channel of `mesh`, then empties them.
bool volume_heat_from(MeshOutput& mesh);

}  // namespace tarnwick::codecs
