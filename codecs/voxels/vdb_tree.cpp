/*
 * Turns a sparse float tree into a surface mesh or a dense density grid, with vdb_mesh choosing
 * the path by mode. The surface path makes two passes: the first puts a vertex in the cells that
 * the zero level cuts and records them, the second joins the vertices of four neighbouring cells
 * into quads, so it needs the first to be complete. The fog path bounds the leaves and positive
 * tiles, picks a step and lets brick_fill average voxels into cells. Both place their result with
 * the tree's row and t. A separate step, volume_heat_from, merges temperature and flame into heat.
 */
#include "voxels/vdb_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tarnwick::codecs {
namespace {

// The value of the tree at an integer point: leaf, lower node, upper node,
// root tile, else the background.
float value_at(const VdbTree& tree, int32_t x, int32_t y, int32_t z) {
    // Clearing the low bits rounds down for negative coordinates too: x = -1 gives the leaf origin
    // -8 and the local place -1 & 7 = 7, the last voxel of that leaf. A division would round -1 to
    // 0 and pick the wrong leaf.
    const VdbOrigin leaf{x & ~7, y & ~7, z & ~7};
    if (auto it = tree.leaf_index.find(leaf); it != tree.leaf_index.end())
        return tree.leaves[size_t(it->second)].values[(x & 7) * 64 + (y & 7) * 8 + (z & 7)];
    // A lower node spans 16 entries of 8 voxels, 128 a side, so bits 3 to 6 of a coordinate choose
    // the entry. The leaf has to be tried first, because only an entry without a child holds a
    // tile value.
    if (auto it = tree.lower.find({x & ~127, y & ~127, z & ~127}); it != tree.lower.end())
        return it->second.values[size_t(((x >> 3) & 15) * 256 + ((y >> 3) & 15) * 16 + ((z >> 3) & 15))];
    // An upper node spans 32 entries of 128 voxels, 4096 a side, the same as a root tile, so one
    // origin serves both lookups.
    const VdbOrigin top{x & ~4095, y & ~4095, z & ~4095};
    if (auto it = tree.upper.find(top); it != tree.upper.end())
        return it->second.values[size_t(((x >> 7) & 31) * 1024 + ((y >> 7) & 31) * 32 + ((z >> 7) & 31))];
    for (const VdbRootTile& t : tree.root_tiles)
        if (t.x == top.x && t.y == top.y && t.z == top.z) return t.value;
    return tree.background;
}

// A cell that got a vertex, kept for the quad pass. The signs are stored because the sample block
// they come from is overwritten by the next leaf.
struct CellRecord {
    VdbOrigin corner;
    int32_t leaf;       // the leaf whose pass made the cell
    uint8_t inside[4];  // the min corner, and its neighbours at +x, +y, +z
};

// Vertex indices of cells by min corner: an array of 512 per leaf for the
// cells whose corner lies in that leaf's 8^3 region, a map for the few whose
// region holds no leaf (the border cells of the surface's outermost leaves).
struct CellIndex {
    const VdbTree& tree;
    std::vector<int32_t> in_leaves;
    std::unordered_map<VdbOrigin, int32_t, VdbOriginHash> stray;

    // The array gets its full size here and does not grow later, so pointers from slot stay valid;
    // -1 marks a cell without a vertex.
    explicit CellIndex(const VdbTree& t) : tree(t), in_leaves(t.leaves.size() * 512, -1) {}
    static int local(const VdbOrigin& c) { return (c.x & 7) * 64 + (c.y & 7) * 8 + (c.z & 7); }
    static bool in_region(const VdbOrigin& c, const VdbOrigin& o) {
        return (c.x & ~7) == o.x && (c.y & ~7) == o.y && (c.z & ~7) == o.z;
    }
    // The slot of `c`, trying leaf `hint` first; null when c's region has no leaf.
    int32_t* slot(const VdbOrigin& c, size_t hint) {
        // A hit on the hint saves a hash lookup. The hint must be a valid leaf index, so the tree
        // needs at least one leaf.
        if (in_region(c, tree.leaves[hint].origin)) return &in_leaves[hint * 512 + size_t(local(c))];
        auto it = tree.leaf_index.find({c.x & ~7, c.y & ~7, c.z & ~7});
        return it == tree.leaf_index.end() ? nullptr : &in_leaves[size_t(it->second) * 512 + size_t(local(c))];
    }
    // Gives -1 both for an unset slot and for a corner missing from the map, so the caller needs
    // one test for a cell without a vertex.
    int32_t find(const VdbOrigin& c, size_t hint) {
        if (int32_t* s = slot(c, hint)) return *s;
        auto it = stray.find(c);
        return it == stray.end() ? -1 : it->second;
    }
};

// The rows are the images of the index axes: one voxel along x moves the point by row[0]. The
// normal transform in mesh_tree depends on this layout.
void model_point(const VdbTree& tree, float x, float y, float z, float out[3]) {
    for (int a = 0; a < 3; ++a) out[a] = x * tree.row[0][a] + y * tree.row[1][a] + z * tree.row[2][a] + tree.t[a];
}

// A surface-net mesher: a cell is the cube between eight neighbouring voxels, a negative sample is
// inside, and zero counts as outside. Vertices, indices and the material are appended after
// whatever the mesh already holds.
std::string_view mesh_tree(const VdbTree& tree, MeshOutput& mesh, VoxCancel cancel) {
    VoxelMaterial surface{};
    surface.base_colour[0] = 0.45f, surface.base_colour[1] = 0.45f, surface.base_colour[2] = 0.46f;
    surface.roughness = 0.8f;
    surface.ior = 1.5f;
    const uint32_t material = static_cast<uint32_t>(mesh.materials.length);
    if (!mesh.materials.push(surface)) return "vdb: out of memory";

    const auto& L = tree.row;
    // The determinant serves twice: it divides the cofactors of the inverse, and its sign tells
    // whether the transform mirrors, which turns the triangles around further down.
    const float det = L[0][0] * (L[1][1] * L[2][2] - L[1][2] * L[2][1]) -
                      L[0][1] * (L[1][0] * L[2][2] - L[1][2] * L[2][0]) +
                      L[0][2] * (L[1][0] * L[2][1] - L[1][1] * L[2][0]);
    // A singular transform has no inverse; the identity then stays, and normals follow the
    // index-space gradient.
    float inv[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    if (det != 0) {
        inv[0][0] = (L[1][1] * L[2][2] - L[1][2] * L[2][1]) / det;
        inv[0][1] = (L[0][2] * L[2][1] - L[0][1] * L[2][2]) / det;
        inv[0][2] = (L[0][1] * L[1][2] - L[0][2] * L[1][1]) / det;
        inv[1][0] = (L[1][2] * L[2][0] - L[1][0] * L[2][2]) / det;
        inv[1][1] = (L[0][0] * L[2][2] - L[0][2] * L[2][0]) / det;
        inv[1][2] = (L[0][2] * L[1][0] - L[0][0] * L[1][2]) / det;
        inv[2][0] = (L[1][0] * L[2][1] - L[1][1] * L[2][0]) / det;
        inv[2][1] = (L[0][1] * L[2][0] - L[0][0] * L[2][1]) / det;
        inv[2][2] = (L[0][0] * L[1][1] - L[0][1] * L[1][0]) / det;
    }
    // Corner k of a cell has its x offset in bit 0, y in bit 1 and z in bit 2, and the two ends of
    // an edge differ in one bit. For example {1, 5} runs along z from (1, 0, 0) to (1, 0, 1).
    static constexpr int edges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CellIndex cells(tree);
    std::vector<CellRecord> records;
    // Cells start at corners -1 to 7 and reach one voxel further, so they read samples -1 to 8,
    // ten a side.
    float block[10][10][10];  // [x][y][z], leaf origin - 1 .. + 8
    for (size_t j = 0; j < tree.leaves.size(); ++j) {
        if (j % 1024 == 0 && cancel.asked()) return "vdb: cancelled";
        const VdbLeaf& leaf = tree.leaves[j];
        const VdbOrigin o = leaf.origin;
        // The 26 neighbouring leaves are looked up once; the border reads
        // go through the tree only where a neighbour is missing.
        const VdbLeaf* near[3][3][3];
        for (int dx = 0; dx < 3; ++dx)
            for (int dy = 0; dy < 3; ++dy)
                for (int dz = 0; dz < 3; ++dz) {
                    auto it = tree.leaf_index.find({o.x + 8 * (dx - 1), o.y + 8 * (dy - 1), o.z + 8 * (dz - 1)});
                    near[dx][dy][dz] = it == tree.leaf_index.end() ? nullptr : &tree.leaves[size_t(it->second)];
                }
        auto side = [](int i) { return i < 1 ? 0 : i > 8 ? 2 : 1; };  // block index to neighbour slot
        for (int a = 0; a < 10; ++a)
            for (int b = 0; b < 10; ++b)
                for (int c = 0; c < 10; ++c) {
                    const VdbLeaf* n = near[side(a)][side(b)][side(c)];
                    // (i - 1) & 7 is the voxel's place inside its own leaf: -1 is 7, 8 is 0.
                    block[a][b][c] = n ? n->values[((a - 1) & 7) * 64 + ((b - 1) & 7) * 8 + ((c - 1) & 7)]
                                       : value_at(tree, o.x + a - 1, o.y + b - 1, o.z + c - 1);
                }
        for (int c = -1; c <= 7; ++c)
            for (int b = -1; b <= 7; ++b)
                for (int a = -1; a <= 7; ++a) {
                    const VdbOrigin corner{o.x + a, o.y + b, o.z + c};
                    // A corner at -1 lies in another leaf's region. If that region has no leaf,
                    // several leaves can reach the same cell: with leaves at (0, 0, 0) and (0, 8,
                    // 0), both see the cell at (-1, 7, 0). The stray map lets the first one make
                    // it and stops a duplicate.
                    if (a == -1 || b == -1 || c == -1) {
                        // The neighbouring leaf, when it exists, makes this cell.
                        if (near[a < 0 ? 0 : 1][b < 0 ? 0 : 1][c < 0 ? 0 : 1] || cells.stray.count(corner)) continue;
                    }
                    float v[8];
                    int inside = 0;
                    for (int k = 0; k < 8; ++k) {
                        v[k] = block[a + 1 + (k & 1)][b + 1 + ((k >> 1) & 1)][c + 1 + ((k >> 2) & 1)];
                        inside += v[k] < 0;
                    }
                    if (inside == 0 || inside == 8) continue;
                    float sum[3] = {0, 0, 0};
                    // A cell with mixed signs has at least one cut edge, so the later division by
                    // this count is never by zero.
                    int crossings = 0;
                    for (const auto& e : edges) {
                        const float u = v[e[0]], w = v[e[1]];
                        if ((u < 0) == (w < 0)) continue;
                        // The signs differ, so u - w is not zero. With u = -1 and w = 3, s is -1 /
                        // -4 = 0.25, a quarter of the way from the first end.
                        const float s = u / (u - w);
                        for (int ax = 0; ax < 3; ++ax)
                            sum[ax] += (1 - s) * float((e[0] >> ax) & 1) + s * float((e[1] >> ax) & 1);
                        ++crossings;
                    }
                    if (mesh.vertex_count() >= max_mesh_elements) return "vdb: the mesh is too large";
                    // Both arrays get their room before either is written, so a failed reservation
                    // cannot leave a position without its normal.
                    if (!mesh.positions.reserve(mesh.positions.length + 3) ||
                        !mesh.normals.reserve(mesh.normals.length + 3))
                        return "vdb: out of memory";
                    float p[3];
                    model_point(tree, float(corner.x) + sum[0] / float(crossings),
                                float(corner.y) + sum[1] / float(crossings),
                                float(corner.z) + sum[2] / float(crossings), p);
                    // Sum of the far face minus sum of the near face on each axis, in index space.
                    // Inside is negative, so this gradient points outwards.
                    const float g[3] = {(v[1] + v[3] + v[5] + v[7]) - (v[0] + v[2] + v[4] + v[6]),
                                        (v[2] + v[3] + v[6] + v[7]) - (v[0] + v[1] + v[4] + v[5]),
                                        (v[4] + v[5] + v[6] + v[7]) - (v[0] + v[1] + v[2] + v[3])};
                    float n[3];
                    // Normals take the inverse transpose of the point transform. Points are row
                    // vectors here, so that is inv times the column g; applying tree.row instead
                    // would tilt normals under uneven scaling.
                    for (int r = 0; r < 3; ++r) n[r] = inv[r][0] * g[0] + inv[r][1] * g[1] + inv[r][2] * g[2];
                    const float length2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                    if (length2 > 0) {
                        const float l = std::sqrt(length2);
                        for (float& x : n) x /= l;
                    } else {
                        n[0] = 0, n[1] = 0, n[2] = 1;
                    }
                    // Counted over the whole mesh, so the index stays right when earlier grids
                    // have already added vertices.
                    const int32_t index = static_cast<int32_t>(mesh.vertex_count());
                    for (int r = 0; r < 3; ++r) mesh.positions.push_reserved(p[r]);
                    for (int r = 0; r < 3; ++r) mesh.normals.push_reserved(n[r]);
                    if (int32_t* slot = cells.slot(corner, j)) *slot = index;
                    else cells.stray.emplace(corner, index);
                    records.push_back({corner, int32_t(j), {uint8_t(v[0] < 0), uint8_t(v[1] < 0), uint8_t(v[2] < 0),
                                                uint8_t(v[4] < 0)}});
                }
    }
    if (records.empty()) return "vdb: nothing crosses the surface";
    // For each axis, the four cells that share the edge leaving a min corner along it, in winding
    // order. For x, A to B steps along +y and B to C along +z, so the triangle A, B, C faces +x.
    static constexpr int around[3][4][3] = {
        {{0, -1, -1}, {0, 0, -1}, {0, 0, 0}, {0, -1, 0}},
        {{-1, 0, -1}, {-1, 0, 0}, {0, 0, 0}, {0, 0, -1}},
        {{-1, -1, 0}, {0, -1, 0}, {0, 0, 0}, {-1, 0, 0}},
    };
    int64_t triangles = 0;
    for (const CellRecord& r : records) {
        for (int axis = 0; axis < 3; ++axis) {
            // A record handles just the three edges that leave its min corner. The cell's other
            // edges start at other corners, so an edge is not given two quads.
            if (r.inside[0] == r.inside[1 + axis]) continue;
            int32_t q[4];
            bool all = true;
            for (int k = 0; k < 4 && all; ++k) {
                q[k] = cells.find({r.corner.x + around[axis][k][0], r.corner.y + around[axis][k][1],
                                   r.corner.z + around[axis][k][2]},
                                  size_t(r.leaf));
                all = q[k] >= 0;
            }
            // At the rim of the stored leaves a neighbouring cell may not have been made; the quad
            // is dropped and the surface stays open there.
            if (!all) continue;
            if (mesh.indices.length + 6 > max_mesh_elements) return "vdb: the mesh is too large";
            if (!mesh.indices.reserve(mesh.indices.length + 6) ||
                !mesh.triangle_materials.reserve(mesh.triangle_materials.length + 2))
                return "vdb: out of memory";
            // The plain order faces along +axis, which is outwards when the min corner is inside.
            // An outside min corner reverses it, and a mirroring transform reverses it once more,
            // so both together give the plain order again.
            const bool outside = r.inside[0] == 0;
            const uint32_t A = uint32_t(q[0]), B = uint32_t(q[1]), C = uint32_t(q[2]), D = uint32_t(q[3]);
            const uint32_t flipped[6] = {A, C, B, A, D, C}, plain[6] = {A, B, C, A, C, D};
            for (uint32_t i : outside != (det < 0) ? flipped : plain) mesh.indices.push_reserved(i);
            mesh.triangle_materials.push_reserved(material);
            mesh.triangle_materials.push_reserved(material);
            triangles += 2;
        }
    }
    if (triangles == 0) return "vdb: nothing crosses the surface";
    return {};
}

// A cube of constant density, `edge` voxels a side, at an index-space origin.
struct FogTile {
    VdbOrigin origin;
    uint32_t edge;
    float value;
};

// Lists the tiles of all three levels with positive density; zero, negative and NaN values fail
// the test and are left out.
std::vector<FogTile> fog_tiles(const VdbTree& tree) {
    std::vector<FogTile> tiles;
    auto collect = [&](const auto& nodes, int entries_per_axis_bits, uint32_t edge) {
        const int bits = entries_per_axis_bits;
        const int64_t entries = int64_t(1) << (3 * bits);
        for (const auto& [origin, node] : nodes)
            for (int64_t n = 0; n < entries; ++n) {
                // An entry with a child is covered by the node or leaf below it, so counting it
                // here would add its density twice.
                if (node.child_mask[size_t(n >> 6)] >> (n & 63) & 1) continue;
                const float value = node.values[size_t(n)];
                if (!(value > 0)) continue;
                const int32_t mask = (1 << bits) - 1;
                const int32_t e = int32_t(edge);
                // The entry number packs x, y and z with z lowest. In a lower node n = 273 is 1 *
                // 256 + 1 * 16 + 1, which puts the tile at the node's origin plus (8, 8, 8).
                tiles.push_back({{origin.x + e * int32_t((n >> (2 * bits)) & mask),
                                  origin.y + e * int32_t((n >> bits) & mask), origin.z + e * int32_t(n & mask)},
                                 edge,
                                 value});
            }
    };
    collect(tree.lower, 4, 8);
    collect(tree.upper, 5, 128);
    for (const VdbRootTile& t : tree.root_tiles)
        if (t.value > 0) tiles.push_back({{t.x, t.y, t.z}, 4096, t.value});
    return tiles;
}

std::string_view volume_from_tree(const VdbTree& tree, MeshOutput& mesh) {
    const std::vector<FogTile> tiles = fog_tiles(tree);
    // Bounds are 64-bit with an exclusive upper end, as origin plus edge can pass the 32-bit
    // range. With no leaf and no tile they stay inverted, which the check below reports as empty.
    int64_t lo[3] = {INT64_MAX, INT64_MAX, INT64_MAX}, hi[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
    auto grow = [&](const VdbOrigin& o, int64_t edge) {
        const int64_t p[3] = {o.x, o.y, o.z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a] + edge);
    };
    for (const VdbLeaf& leaf : tree.leaves) grow(leaf.origin, 8);
    for (const FogTile& t : tiles) grow(t.origin, t.edge);
    int64_t extent = 0;
    for (int a = 0; a < 3; ++a) {
        if (hi[a] <= lo[a]) return "vdb: the density is empty";
        extent = std::max(extent, hi[a] - lo[a]);
    }
    if (extent >= (int64_t(1) << 31)) return "vdb: the density is empty";
    // The smallest whole step that keeps the longest side within 256 cells: an extent of 256 gives
    // 1, an extent of 300 gives 555 / 256 = 2 and so 150 cells.
    const int64_t step = (extent + 255) / 256;
    int64_t size[3];
    for (int a = 0; a < 3; ++a) size[a] = (hi[a] - lo[a] + step - 1) / step;
    const int64_t cells = size[0] * size[1] * size[2];
    if (!mesh.density.reserve(cells)) return "vdb: out of memory";
    mesh.density.length = cells;
    const int32_t origin[3] = {int32_t(lo[0]), int32_t(lo[1]), int32_t(lo[2])};
    brick_fill(tree, origin, size, step, mesh.density.data);
    for (int a = 0; a < 3; ++a) {
        mesh.grid_size[a] = int32_t(size[a]);
        mesh.grid_origin[a] = origin[a];
        mesh.volume_colour[a] = 0.99f;
    }
    mesh.grid_step = int32_t(step);
    float corner[3];
    // Voxel samples sit at whole index points, so the box starts half a voxel before the first
    // one.
    model_point(tree, float(origin[0]) - 0.5f, float(origin[1]) - 0.5f, float(origin[2]) - 0.5f, corner);
    for (int c = 0; c < 3; ++c) {
        // Column by column, the matrix takes the unit cube to the grid's box: each column is an
        // index axis scaled by the voxels the grid spans along it, and the last holds the corner.
        for (int r = 0; r < 3; ++r) mesh.grid_transform[c * 4 + r] = tree.row[c][r] * float(step * size[c]);
        mesh.grid_transform[c * 4 + 3] = 0;
    }
    for (int r = 0; r < 3; ++r) mesh.grid_transform[12 + r] = corner[r];
    mesh.grid_transform[15] = 1;
    return {};
}

}  // namespace

bool vdb_has_node_tiles(const VdbTree& tree) {
    for (const FogTile& t : fog_tiles(tree))
        if (t.edge < 4096) return true;
    return false;
}

// First sums density times covered voxels into each cell, then divides by the voxels in a cell.
// Output runs x fastest, while leaf values run z fastest. The step must be positive.
void brick_fill(const VdbTree& tree, const int32_t origin[3], const int64_t size[3], int64_t step, float* out) {
    const int64_t cells = size[0] * size[1] * size[2];
    std::fill(out, out + cells, 0.0f);
    for (const VdbLeaf& leaf : tree.leaves) {
        for (int i = 0; i < 512; ++i) {
            const int64_t q[3] = {int64_t(leaf.origin.x) + (i >> 6) - origin[0],
                                  int64_t(leaf.origin.y) + ((i >> 3) & 7) - origin[1],
                                  int64_t(leaf.origin.z) + (i & 7) - origin[2]};
            // Tested before the division, which rounds towards zero: at step 2 an offset of -1
            // would otherwise land in cell 0.
            if (q[0] < 0 || q[1] < 0 || q[2] < 0) continue;
            const int64_t c[3] = {q[0] / step, q[1] / step, q[2] / step};
            if (c[0] >= size[0] || c[1] >= size[1] || c[2] >= size[2]) continue;
            out[c[0] + size[0] * (c[1] + size[1] * c[2])] += leaf.values[i];
        }
    }
    for (const FogTile& t : fog_tiles(tree)) {
        const int64_t o[3] = {int64_t(t.origin.x) - origin[0], int64_t(t.origin.y) - origin[1],
                              int64_t(t.origin.z) - origin[2]};
        int64_t from[3], to[3];
        bool empty = false;
        for (int a = 0; a < 3; ++a) {
            // The tile is clipped to the grid first, and the end is exclusive, hence end - 1 for
            // the last cell.
            const int64_t start = std::max<int64_t>(o[a], 0), end = std::min<int64_t>(o[a] + t.edge, size[a] * step);
            if (end <= start) empty = true;
            from[a] = start / step;
            to[a] = (end - 1) / step;
        }
        if (empty) continue;
        for (int64_t z = from[2]; z <= to[2]; ++z)
            for (int64_t y = from[1]; y <= to[1]; ++y)
                for (int64_t x = from[0]; x <= to[0]; ++x) {
                    const int64_t c[3] = {x, y, z};
                    double volume = 1;
                    for (int a = 0; a < 3; ++a) {
                        // The overlap of cell and tile on one axis. At step 3 a tile covering 4 to
                        // 12 touches cells 1 to 3 with overlaps 2, 3 and 3, which add up to its
                        // edge of 8.
                        const int64_t lo = std::max(c[a] * step, o[a]), hi = std::min((c[a] + 1) * step, o[a] + t.edge);
                        volume *= double(hi - lo);
                    }
                    out[x + size[0] * (y + size[1] * z)] += float(double(t.value) * volume);
                }
    }
    // Cells that stick out past the data are divided by the full cell volume as well, so their
    // uncovered part counts as zero density.
    const float scale = 1.0f / float(step * step * step);
    for (int64_t i = 0; i < cells; ++i) {
        const float v = out[i] * scale;
        // The comparison also turns NaN into zero.
        out[i] = v > 0 ? v : 0.0f;
    }
}

// Heat is the larger of scaled temperature and flame, clamped to 0 to 1. Both inputs are freed
// whatever happens; the result is false only when the heat array cannot be reserved.
bool volume_heat_from(MeshOutput& mesh) {
    const int64_t cells = mesh.density.length;
    const bool has_t = mesh.temperature.length == cells && cells > 0;
    const bool has_f = mesh.flame.length == cells && cells > 0;
    float p = 0;
    if (has_t) {
        std::vector<float> positive;
        for (int64_t i = 0; i < cells; ++i)
            if (mesh.temperature.data[i] > 0) positive.push_back(mesh.temperature.data[i]);
        if (!positive.empty()) {
            std::sort(positive.begin(), positive.end());
            const size_t n = positive.size();
            // The 99th percentile of the positive temperatures becomes the scale, so a few extreme
            // voxels do not push the rest towards zero. With 200 values it is entry 198 of the
            // sorted list, and what lies above it clamps to 1.
            p = positive[std::min(n - 1, size_t(std::floor(0.99 * double(n))))];
        }
    }
    bool ok = true;
    if (has_t || has_f) {
        if (!mesh.heat.reserve(cells)) {
            ok = false;
        } else {
            mesh.heat.length = cells;
            mesh.heat_scale = p;
            for (int64_t i = 0; i < cells; ++i) {
                float h = has_t && p > 0 ? mesh.temperature.data[i] / p : 0.0f;
                // An infinite temperature over an infinite scale gives NaN, which would lose no
                // comparison, so it is tested by itself and flame takes over.
                if (has_f && (h < mesh.flame.data[i] || std::isnan(h))) h = mesh.flame.data[i];
                mesh.heat.data[i] = std::isnan(h) ? 0.0f : std::clamp(h, 0.0f, 1.0f);
            }
        }
    }
    mesh.temperature.free();
    mesh.flame.free();
    return ok;
}

std::string_view vdb_mesh(const VdbTree& tree, VdbMode mode, MeshOutput& mesh, VoxCancel cancel) {
    if (cancel.asked()) return "vdb: cancelled";
    // The vectors and maps used below throw when memory runs out; the exception is turned into a
    // text here, like the failed reservations.
    try {
        return mode == VdbMode::level_set ? mesh_tree(tree, mesh, cancel) : volume_from_tree(tree, mesh);
    } catch (const std::bad_alloc&) {
        return "vdb: out of memory";
    }
}

}  // namespace tarnwick::codecs
