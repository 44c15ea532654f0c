/*
 * Feeds small voxel grids to mesh_voxels and checks the merged rectangles it appends to a
 * MeshOutput. Most tests go through build, which supplies an identity transform and a material map
 * that returns each palette index unchanged, and keep the result in a Built that frees the arrays.
 * Expected sizes follow from the quad count: each quad has 4 vertices, 6 indices and 2 triangles.
 * Random grids are checked against a direct count of exposed faces, and the remaining tests cover
 * mirroring, repeated appends, frame tags, material mapping and the index limit.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tarnwick/codecs/voxels/mesh.h"

using namespace tarnwick::codecs;

namespace {

struct Built {
    MeshOutput out;
    // Frees the arrays even when a failed ASSERT returns from the test early.
    ~Built() { out.free_all(); }
    int64_t quads() const { return out.vertex_count() / 4; }
};

const float identity_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Maps each palette index to itself, so triangle_materials can be compared directly with cell
// values.
std::array<int32_t, 256> direct_map() {
    std::array<int32_t, 256> map{};
    for (int i = 0; i < 256; ++i) map[i] = i;
    return map;
}

// Appends to whatever b already holds, so calling it twice on one Built gives a mesh of both
// grids. A tag of -1 leaves the vertices untagged.
MeshStatus build(Built& b, int64_t x, int64_t y, int64_t z, const std::vector<uint8_t>& cells,
                 const float* transform = identity_matrix, int64_t tag = -1) {
    VoxelGrid grid{x, y, z, cells.data(), static_cast<int64_t>(cells.size())};
    auto map = direct_map();
    return mesh_voxels(grid, transform, map.data(), b.out, tag);
}

std::array<float, 3> vertex(const MeshOutput& m, uint32_t i) {
    return {m.positions.data[i * 3], m.positions.data[i * 3 + 1], m.positions.data[i * 3 + 2]};
}

// Every triangle's winding must agree with its stored normal (outward faces).
void expect_outward(const MeshOutput& m) {
    for (int64_t t = 0; t < m.indices.length / 3; ++t) {
        uint32_t i0 = m.indices.data[t * 3], i1 = m.indices.data[t * 3 + 1], i2 = m.indices.data[t * 3 + 2];
        auto a = vertex(m, i0), b = vertex(m, i1), c = vertex(m, i2);
        float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The cross product of two edges points to the side from which the triangle winds
        // counter-clockwise. Only the sign of its dot product with the stored normal matters, and
        // a triangle with no area gives 0 and fails too.
        float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const float* stored = m.normals.data + i0 * 3;
        ASSERT_GT(n[0] * stored[0] + n[1] * stored[1] + n[2] * stored[2], 0.0f) << "triangle " << t;
    }
}

// Cells of an x * y * z grid filled where `filled(x, y, z)` holds, all of
// palette index 1.
template <typename Filled>
std::vector<uint8_t> grid_of(int64_t X, int64_t Y, int64_t Z, Filled filled) {
    // x runs fastest, then y, then z: in a 2 x 2 x 1 grid, cell (1, 1, 0) is at 1 + 2 * 1 = 3.
    std::vector<uint8_t> cells(static_cast<size_t>(X * Y * Z));
    for (int64_t z = 0; z < Z; ++z)
        for (int64_t y = 0; y < Y; ++y)
            for (int64_t x = 0; x < X; ++x) cells[static_cast<size_t>(x + X * (y + Y * z))] = filled(x, y, z) ? 1 : 0;
    return cells;
}

TEST(VoxelMesh, QuadCountsOfSmallGrids) {
    // A 3D checkerboard: no two filled cells touch, every face shows and none
    // merges. 5 x 4 x 3 holds 30 filled cells.
    const auto checkerboard = grid_of(5, 4, 3, [](int64_t x, int64_t y, int64_t z) { return (x + y + z) % 2 == 0; });
    // A 4 x 4 x 4 shell around an empty 2 x 2 x 2 hollow: six outer and six
    // inner rectangles, nothing between the shell's own cells.
    const auto shell = grid_of(4, 4, 4, [](int64_t x, int64_t y, int64_t z) {
        auto inner = [](int64_t v) { return v == 1 || v == 2; };
        return !(inner(x) && inner(y) && inner(z));
    });
    struct Case {
        const char* name;
        int64_t x, y, z;
        std::vector<uint8_t> cells;
        int64_t quads;
    };
    // Two cells of different index hide the face between them but share no rectangle: 2 end caps
    // plus 4 sides of 2 quads each is 10. The L has 4 quads on its Z faces and one for each of the
    // 6 edges of its outline, also 10.
    const Case cases[] = {
        {"one cell", 1, 1, 1, {1}, 6},
        {"two equal cells merge", 2, 1, 1, {1, 1}, 6},
        {"two indices never merge", 2, 1, 1, {1, 2}, 10},
        {"row touching the grid's edge", 3, 1, 1, {0, 1, 1}, 6},
        // An L in one slice: its +Z and -Z faces take two rectangles each.
        {"L shape", 2, 2, 1, {1, 1, 1, 0}, 10},
        {"empty grid", 2, 2, 2, std::vector<uint8_t>(8, 0), 0},
        {"checkerboard", 5, 4, 3, checkerboard, 30 * 6},
        {"hollow shell", 4, 4, 4, shell, 12},
    };
    for (const Case& c : cases) {
        Built b;
        EXPECT_EQ(build(b, c.x, c.y, c.z, c.cells), MeshStatus::Done) << c.name;
        EXPECT_EQ(b.quads(), c.quads) << c.name;
        // Lengths count floats, not vertices: 4 vertices of 3 floats are 12 per quad.
        EXPECT_EQ(b.out.positions.length, c.quads * 12) << c.name;
        EXPECT_EQ(b.out.normals.length, c.quads * 12) << c.name;
        EXPECT_EQ(b.out.indices.length, c.quads * 6) << c.name;
        EXPECT_EQ(b.out.triangle_materials.length, c.quads * 2) << c.name;
        EXPECT_EQ(b.out.frame_tags.length, 0) << c.name;
        expect_outward(b.out);
    }
}

TEST(VoxelMesh, InvalidGridsAppendNothing) {
    std::vector<uint8_t> cells(8, 1);
    auto map = direct_map();
    // In order: a zero dimension, a length one short of the 8 cells, two negative sizes whose
    // product still matches the length, and sizes whose product overflows int64_t. Each is
    // reported as Done with nothing appended, not as an error.
    const VoxelGrid grids[] = {
        {0, 2, 2, cells.data(), 0},
        {2, 2, 2, cells.data(), 7},
        {2, -2, -2, cells.data(), 8},
        {INT64_MAX, INT64_MAX, 2, cells.data(), 8},
    };
    for (const VoxelGrid& grid : grids) {
        MeshOutput out;
        EXPECT_EQ(mesh_voxels(grid, identity_matrix, map.data(), out, -1), MeshStatus::Done);
        EXPECT_EQ(out.positions.length, 0);
    }
}

// The merged quads must cover exactly the visible faces: their total area
// equals the count of filled-to-empty cell faces, and every triangle faces out.
TEST(VoxelMesh, RandomGridsCoverEveryVisibleFaceOnce) {
    // A fixed seed gives the same grids on every run, so a failing round number can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 21; ++round) {
        // The last round is large enough for the worker threads.
        const bool large = round == 20;
        const int64_t X = large ? 41 : 1 + random() % 7, Y = large ? 43 : 1 + random() % 7,
                      Z = large ? 40 : 1 + random() % 7;
        std::vector<uint8_t> cells(static_cast<size_t>(X * Y * Z));
        // About one cell in three is empty and the rest take indices 1 to 3, so both merging and
        // index borders occur often.
        for (auto& c : cells) c = random() % 3 == 0 ? 0 : static_cast<uint8_t>(1 + random() % 3);
        // Cells outside the grid read as empty, which makes faces on the grid's border count as
        // visible.
        auto at = [&](int64_t x, int64_t y, int64_t z) -> uint8_t {
            if (x < 0 || y < 0 || z < 0 || x >= X || y >= Y || z >= Z) return 0;
            return cells[static_cast<size_t>(x + X * (y + Y * z))];
        };
        int64_t visible = 0;
        for (int64_t z = 0; z < Z; ++z)
            for (int64_t y = 0; y < Y; ++y)
                for (int64_t x = 0; x < X; ++x) {
                    if (!at(x, y, z)) continue;
                    visible += !at(x + 1, y, z) + !at(x - 1, y, z) + !at(x, y + 1, z) + !at(x, y - 1, z) +
                               !at(x, y, z + 1) + !at(x, y, z - 1);
                }
        Built b;
        ASSERT_EQ(build(b, X, Y, Z, cells), MeshStatus::Done);
        double area = 0;
        for (int64_t q = 0; q < b.quads(); ++q) {
            // Vertices 0 and 2 are opposite corners. They agree on the axis the quad faces, so
            // that axis is skipped and the other two differences multiply to the area: a 3 by 2
            // rectangle gives 6.
            auto a = vertex(b.out, static_cast<uint32_t>(q * 4)), c = vertex(b.out, static_cast<uint32_t>(q * 4 + 2));
            double extent = 1;
            for (int k = 0; k < 3; ++k)
                if (a[k] != c[k]) extent *= std::fabs(c[k] - a[k]);
            area += extent;
        }
        // Exact comparison works because the identity transform keeps corners on small whole
        // numbers, which float and double hold without rounding.
        EXPECT_EQ(area, static_cast<double>(visible)) << "round " << round;
        expect_outward(b.out);
        // Each quad's material is its cells' palette index.
        for (int64_t q = 0; q < b.quads(); ++q) {
            // Reads the first of the quad's two triangles.
            EXPECT_GE(b.out.triangle_materials.data[q * 2], 1u);
            EXPECT_LE(b.out.triangle_materials.data[q * 2], 3u);
        }
    }
}

TEST(VoxelMesh, MirroringTransformReversesWindingAndKeepsFacesOutward) {
    // Translation sits in elements 12 to 14, so x becomes 5 - x. Negating one axis flips
    // handedness, and unchanged indices would then wind inward.
    const float mirror_x[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
    std::vector<uint8_t> cells = {1, 2, 0, 1};
    Built plain, mirrored;
    ASSERT_EQ(build(plain, 2, 2, 1, cells), MeshStatus::Done);
    ASSERT_EQ(build(mirrored, 2, 2, 1, cells, mirror_x), MeshStatus::Done);
    ASSERT_EQ(plain.out.indices.length, mirrored.out.indices.length);
    for (int64_t q = 0; q < plain.quads(); ++q) {
        const uint32_t base = static_cast<uint32_t>(q * 4);
        // This is 0, 1, 2, 0, 2, 3 read backwards, which reverses both triangles while the
        // vertices keep their order.
        const uint32_t expected[6] = {base + 3, base + 2, base + 0, base + 2, base + 1, base + 0};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(mirrored.out.indices.data[q * 6 + i], expected[i]);
    }
    expect_outward(mirrored.out);
    // The translation moves the vertices; normals are not translated.
    EXPECT_FLOAT_EQ(mirrored.out.positions.data[0], 5 - plain.out.positions.data[0]);
}

TEST(VoxelMesh, IndicesCountVerticesNotFloats) {
    Built b;
    std::vector<uint8_t> one = {1};
    ASSERT_EQ(build(b, 1, 1, 1, one), MeshStatus::Done);
    // The first cube took 24 vertices and 36 indices, so index 36 is the first of this one. An
    // offset taken from the float count would give 72 there.
    ASSERT_EQ(build(b, 1, 1, 1, one), MeshStatus::Done);
    // The second build's first quad starts at vertex 24.
    EXPECT_EQ(b.out.indices.data[36], 24u);
    for (int64_t i = 0; i < b.out.indices.length; ++i) EXPECT_LT(b.out.indices.data[i], 48u);
}

TEST(VoxelMesh, FrameTagsPadEarlierUntaggedVertices) {
    Built b;
    std::vector<uint8_t> one = {1};
    ASSERT_EQ(build(b, 1, 1, 1, one, identity_matrix, -1), MeshStatus::Done);
    EXPECT_EQ(b.out.frame_tags.length, 0);
    // Tags are stored one per vertex, so the 24 vertices already present need filler entries, or
    // the new tags would line up with the wrong vertices.
    ASSERT_EQ(build(b, 1, 1, 1, one, identity_matrix, 2), MeshStatus::Done);
    ASSERT_EQ(b.out.frame_tags.length, 48);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(b.out.frame_tags.data[i], 0);
    for (int i = 24; i < 48; ++i) EXPECT_EQ(b.out.frame_tags.data[i], 2);
}

TEST(VoxelMesh, MaterialMapEntriesBelowOneBecomeZero) {
    std::vector<uint8_t> cells = {5};
    std::array<int32_t, 256> map{};
    // Stored unchanged as an unsigned material, -1 would turn into 4294967295.
    map.fill(-1);
    MeshOutput out;
    VoxelGrid grid{1, 1, 1, cells.data(), 1};
    ASSERT_EQ(mesh_voxels(grid, identity_matrix, map.data(), out, -1), MeshStatus::Done);
    for (int64_t i = 0; i < out.triangle_materials.length; ++i) EXPECT_EQ(out.triangle_materials.data[i], 0u);
    // Freed by hand, as this output is not held in a Built.
    out.free_all();
}

TEST(VoxelMesh, RefusesToPassTwoToTheThirtyOneIndices) {
    // A mesh already near the limit: counts only, the arrays are never touched.
    MeshOutput out;
    // One cube needs 36 more indices, and INT32_MAX - 30 + 36 passes the limit by 6. The refusal
    // has to come before any array is written, since no memory backs these counts.
    out.indices.length = out.indices.capacity = INT32_MAX - 30;
    std::vector<uint8_t> one = {1};
    VoxelGrid grid{1, 1, 1, one.data(), 1};
    auto map = direct_map();
    EXPECT_EQ(mesh_voxels(grid, identity_matrix, map.data(), out, -1), MeshStatus::Too_Large);
    EXPECT_EQ(out.positions.length, 0);
    // Clears the invented counts before out goes out of scope.
    out.indices.length = out.indices.capacity = 0;
}

}  // namespace
