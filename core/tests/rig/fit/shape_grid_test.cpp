#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/fit/shape_grid.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

int64_t index_of(const ShapeGrid& g, int x, int y, int z) { return (int64_t(g.ny) * z + y) * g.nx + x; }

uint8_t at(const ShapeGrid& g, int x, int y, int z) { return g.cells[size_t(index_of(g, x, y, z))]; }

int64_t count(const ShapeGrid& g, uint8_t value) {
    int64_t n = 0;
    for (uint8_t c : g.cells) n += c == value;
    return n;
}

// The cell holding a point.
uint8_t cell_at(const ShapeGrid& g, const Vec3& p) {
    return at(g, int((p.x - g.origin.x) / g.cell), int((p.y - g.origin.y) / g.cell), int((p.z - g.origin.z) / g.cell));
}

Scene long_box() {
    Scene s;
    add_box(s, {0, 0, 0}, {10, 1, 0.5f});
    finish_bounds(s);
    return s;
}

}  // namespace

TEST(ShapeGrid, FillsShapes) {
    Scene hollow;  // a sphere inside a sphere
    add_sphere(hollow, {0, 0, 0}, 1.0f);
    add_sphere(hollow, {0, 0, 0}, 0.5f, true);
    finish_bounds(hollow);
    Scene open_box;
    add_box(open_box, {0, 0, 0}, {1, 1, 1}, false);
    finish_bounds(open_box);
    Scene quad;
    add_triangle(quad, {0, 0, 0}, {1, 0, 0}, {1, 0, 1});
    add_triangle(quad, {0, 0, 0}, {1, 0, 1}, {0, 0, 1});
    finish_bounds(quad);

    struct Case {
        const char* what;
        Scene scene;
        int32_t resolution;
        int nx, ny, nz;
        std::vector<Vec3> inside;   // points whose cell is Inside
        std::vector<Vec3> outside;  // points whose cell is Outside
        bool nothing_inside;
    } cases[] = {
        {"sphere", sphere_scene(), 8, 10, 10, 10, {{0, 0, 0}}, {{-1.2f, -1.2f, -1.2f}, {1.1f, 1.1f, 1.1f}}, false},
        // The columns along y cross only the bottom and give no vote; the
        // other two axes vote the inside in. (Points off the walls' diagonals:
        // a column through a diagonal meets both its triangles and does not
        // vote.)
        {"open box", open_box, 16, 18, 18, 18, {{0.3f, 0.6f, 0.45f}, {0.3f, 0.85f, 0.45f}}, {{0.5f, 1.05f, 0.5f}}, false},
        {"sealed hollow", hollow, 32, 34, 34, 34, {{0, 0, 0}, {0.75f, 0, 0}, {0, -0.75f, 0}}, {{1.02f, 1.02f, 1.02f}}, false},
        {"flat quad", quad, 8, 10, 3, 10, {}, {{0.5f, 0.2f, 0.5f}}, true},
        {"long thin box", long_box(), 128, 130, 15, 9, {{5, 0.5f, 0.25f}}, {{5, 1.05f, 0.25f}}, false},
    };
    for (const Case& c : cases) {
        const ShapeGrid g = fill_shape_grid(c.scene, c.resolution);
        ASSERT_FALSE(g.cells.empty()) << c.what;
        EXPECT_EQ(g.nx, c.nx) << c.what;
        EXPECT_EQ(g.ny, c.ny) << c.what;
        EXPECT_EQ(g.nz, c.nz) << c.what;
        EXPECT_EQ(g.cells.size(), size_t(g.nx) * size_t(g.ny) * size_t(g.nz)) << c.what;
        EXPECT_GT(count(g, ShapeSurface), 0) << c.what;
        for (const Vec3& p : c.inside) EXPECT_EQ(cell_at(g, p), ShapeInside) << c.what << " at " << p.x << "," << p.y << "," << p.z;
        for (const Vec3& p : c.outside) EXPECT_EQ(cell_at(g, p), ShapeOutside) << c.what << " at " << p.x << "," << p.y << "," << p.z;
        if (c.nothing_inside) { EXPECT_EQ(count(g, ShapeInside), 0) << c.what; }
    }
}

TEST(ShapeGrid, RefusesWhatItCannotFill) {
    Scene cube;
    add_box(cube, {0, 0, 0}, {1, 1, 1});
    finish_bounds(cube);
    Scene no_triangles = cube;
    no_triangles.indices = SharedVec<uint32_t>();
    Scene empty_bounds = cube;
    empty_bounds.bounds = Bounds{};
    Scene nan_bounds = cube;
    nan_bounds.bounds.max_x = std::numeric_limits<float>::quiet_NaN();
    Scene point = cube;
    point.bounds = Bounds{1, 1, 1, 1, 1, 1};
    auto never = [](void*) { return false; };
    auto always = [](void*) { return true; };
    struct Case {
        const char* what;
        const Scene* scene;
        int32_t resolution;
        CancelCheck cancel;
        bool filled;
    } cases[] = {
        {"resolution 8 is the least", &cube, 8, nullptr, true},
        {"resolution 7", &cube, 7, nullptr, false},
        {"resolution 254: 256^3 cells is 2^24", &cube, 254, nullptr, true},
        {"resolution 255 needs more than 2^24 cells", &cube, 255, nullptr, false},
        // A request field of 2^31 - 1 cells a side must not overflow the count.
        {"resolution 2^31 - 1", &cube, 2147483647, nullptr, false},
        {"resolution 4097", &cube, 4097, nullptr, false},
        {"negative resolution", &cube, -128, nullptr, false},
        {"no triangles", &no_triangles, 64, nullptr, false},
        {"empty bounds", &empty_bounds, 64, nullptr, false},
        {"NaN bounds", &nan_bounds, 64, nullptr, false},
        {"bounds of one point", &point, 64, nullptr, false},
        {"a cancel that never answers true", &cube, 16, never, true},
        {"a cancel that answers true at once", &cube, 16, always, false},
    };
    for (const Case& c : cases) {
        const ShapeGrid g = fill_shape_grid(*c.scene, c.resolution, c.cancel, nullptr);
        EXPECT_EQ(!g.cells.empty(), c.filled) << c.what;
        if (g.cells.empty()) {
            EXPECT_EQ(g.nx, 0) << c.what;
            EXPECT_EQ(g.cell, 0.0f) << c.what;
        }
    }
}

TEST(ShapeGrid, SkipsTrianglesWithNonFiniteCorners) {
    Scene s = sphere_scene();
    const ShapeGrid clean = fill_shape_grid(s, 16);
    // A triangle with a NaN and one with an infinite corner, the bounds kept.
    add_triangle(s, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0});
    add_triangle(s, {std::numeric_limits<float>::infinity(), 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0});
    s.bounds = clean.cells.empty() ? s.bounds : sphere_scene().bounds;
    const ShapeGrid g = fill_shape_grid(s, 16);
    ASSERT_FALSE(g.cells.empty());
    EXPECT_EQ(g.cells, clean.cells);
}

TEST(ShapeGrid, DistanceFields) {
    // Bounds chosen so that the box faces run through the middle of cells 2
    // and 10 of every axis: cells 0-1 and 11-17 are outside, 3-9 inside.
    Scene cube;
    add_box(cube, {0, 0, 0}, {1, 1, 1});
    cube.bounds = Bounds{-0.1875f, -0.1875f, -0.1875f, 1.8125f, 1.8125f, 1.8125f};
    const ShapeGrid g = fill_shape_grid(cube, 16);
    ASSERT_FALSE(g.cells.empty());
    ASSERT_EQ(g.nx, 18);
    EXPECT_EQ(at(g, 1, 6, 6), ShapeOutside);
    EXPECT_EQ(at(g, 2, 6, 6), ShapeSurface);
    EXPECT_EQ(at(g, 3, 6, 6), ShapeInside);
    const std::vector<float> b = boundary_distance(g);
    ASSERT_EQ(b.size(), g.cells.size());
    const float c = g.cell;
    EXPECT_EQ(b[0], 0.0f);
    struct Probe {
        int x, y, z;
        float expected;
    } probes[] = {
        {2, 6, 6, c},      // the surface layer, next to the outside
        {3, 6, 6, 2 * c},  // one cell in
        {6, 6, 6, 5 * c},  // the middle
        {2, 2, 2, c},      // a corner still has an outside face neighbour
    };
    for (const Probe& p : probes)
        EXPECT_NEAR(b[size_t(index_of(g, p.x, p.y, p.z))], p.expected, 1e-5f) << p.x << "," << p.y << "," << p.z;

    const int64_t middle = index_of(g, 6, 6, 6);
    const std::vector<float> d = geodesic_distance(g, {middle}, 0);
    EXPECT_EQ(d[size_t(middle)], 0.0f);
    EXPECT_NEAR(d[size_t(index_of(g, 9, 6, 6))], 3 * c, 1e-5f);
    EXPECT_NEAR(d[size_t(index_of(g, 9, 9, 6))], 3 * std::sqrt(2.0f) * c, 1e-5f);
    EXPECT_NEAR(d[size_t(index_of(g, 9, 9, 9))], 3 * std::sqrt(3.0f) * c, 1e-5f);
    EXPECT_TRUE(std::isinf(d[0]));  // outside cells are never entered

    // Entries past the cut-off are not spread: cells one step beyond still
    // get a distance, the next ones none.
    const std::vector<float> near = geodesic_distance(g, {middle}, 2 * c);
    EXPECT_NEAR(near[size_t(index_of(g, 9, 6, 6))], 3 * c, 1e-5f);
    EXPECT_TRUE(std::isinf(near[size_t(index_of(g, 10, 6, 6))]));

    // Seeds outside the grid or on outside cells are ignored.
    const std::vector<float> none = geodesic_distance(g, {-1, 0, int64_t(g.cells.size())}, 0);
    ASSERT_EQ(none.size(), g.cells.size());
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](float v) { return std::isinf(v); }));

    EXPECT_TRUE(boundary_distance(ShapeGrid{}).empty());
    // A cancel is polled while the fields spread, not only between stages.
    auto always = [](void*) { return true; };
    EXPECT_TRUE(boundary_distance(g, always, nullptr).empty());
    EXPECT_TRUE(geodesic_distance(g, {middle}, 0, always, nullptr).empty());
}

TEST(ShapeGrid, CellArithmetic) {
    ShapeGrid g;
    g.origin = {1, 2, 3};
    g.cell = 0.5f;
    g.nx = 4;
    g.ny = 3;
    g.nz = 2;
    g.cells.assign(24, 0);
    const CellCoords c = cell_coords(g, 23);
    EXPECT_EQ(c.x, 3);
    EXPECT_EQ(c.y, 2);
    EXPECT_EQ(c.z, 1);
    const Vec3 p = cell_centre(g, (3 * 1 + 2) * 4 + 1);
    EXPECT_FLOAT_EQ(p.x, 1.75f);
    EXPECT_FLOAT_EQ(p.y, 3.25f);
    EXPECT_FLOAT_EQ(p.z, 3.75f);
}
