#include <gtest/gtest.h>

#include <cmath>

#include "rig/fit/fit_fixtures.h"
#include "tarnwick/rig/fit/voxel_probes.h"

using namespace tarnwick;
using namespace tw_fit_test;

namespace {

// A solid block of cells 2..7 on every axis of a 10^3 grid with unit cells.
ShapeGrid block_grid() {
    ShapeGrid g;
    g.cell = 1;
    g.nx = g.ny = g.nz = 10;
    g.cells.assign(1000, ShapeOutside);
    for (int z = 2; z <= 7; ++z)
        for (int y = 2; y <= 7; ++y)
            for (int x = 2; x <= 7; ++x) g.cells[size_t((10 * z + y) * 10 + x)] = ShapeInside;
    return g;
}

int64_t idx(int x, int y, int z) { return (10 * z + y) * 10 + x; }

VoxelPath line_path(const std::vector<Vec3>& points) {
    VoxelPath p;
    for (const Vec3& q : points) {
        p.cells.push_back(-1);
        p.points.push_back(q);
        p.radii.push_back(1);
        p.heights.push_back(q.y);
    }
    compute_path_lengths(p);
    return p;
}

}  // namespace

TEST(VoxelProbes, GridProbes) {
    const ShapeGrid g = block_grid();
    const std::vector<float> boundary = boundary_distance(g);
    EXPECT_EQ(cell_count(g), 1000);

    struct Nearest {
        Vec3 point;
        int32_t shells;
        int64_t expected;
    } nearest[] = {
        {{4.5f, 4.5f, 4.5f}, 0, idx(4, 4, 4)},
        {{0.5f, 4.5f, 4.5f}, 1, -1},            // two cells away
        {{0.5f, 4.5f, 4.5f}, 2, idx(2, 4, 4)},
        {{-1e6f, 4.5f, 4.5f}, 6, -1},           // far outside the grid
        {{1.9f, 1.9f, 1.9f}, 1, idx(2, 2, 2)},
        {{NAN, 0, 0}, 6, -1},
    };
    for (const Nearest& n : nearest) EXPECT_EQ(nearest_filled_cell(g, n.point, n.shells), n.expected) << n.point.x;

    struct Run {
        Vec3 point, dir;
        float expected;
    } runs[] = {
        {{4.5f, 4.5f, 4.5f}, {1, 0, 0}, 3.5f},   // 4.5 + 3.5 = 8, the first empty cell
        {{4.5f, 4.5f, 4.5f}, {-2, 0, 0}, 3.0f},  // 4.5 - 3 = 1.5: any length of direction
        {{0.5f, 0.5f, 0.5f}, {1, 0, 0}, 0.5f},   // starting outside the solid
    };
    for (const Run& r : runs) EXPECT_FLOAT_EQ(free_run(g, r.point, r.dir), r.expected) << r.dir.x;

    // In-slice connectivity: the two halves of a slice split by a wall.
    EXPECT_TRUE(joined_in_slice(g, 1, idx(2, 5, 2), idx(7, 5, 7)));
    EXPECT_FALSE(joined_in_slice(g, 1, idx(2, 5, 2), idx(3, 6, 3)));  // diagonal neighbours, different slices
    ShapeGrid walled = g;
    for (int y = 0; y < 10; ++y)
        for (int z = 0; z < 10; ++z) walled.cells[size_t(idx(5, y, z))] = ShapeOutside;
    EXPECT_FALSE(joined_in_slice(walled, 1, idx(2, 5, 2), idx(7, 5, 7)));
    EXPECT_TRUE(joined_in_slice(walled, 0, idx(2, 3, 3), idx(2, 7, 7)));

    // Snapping lands on the deepest cell near the plane across the direction.
    const Vec3 snapped = snap_to_deepest(g, boundary, {2.5f, 4.5f, 4.5f}, {0, 1, 0});
    EXPECT_FLOAT_EQ(snapped.x, 4.5f);
    EXPECT_FLOAT_EQ(snapped.y, 4.5f);
    const Vec3 far{-50, -50, -50};
    EXPECT_FLOAT_EQ(snap_to_deepest(g, boundary, far, {0, 1, 0}).x, -50.0f);

    // Centring in the cross-section moves an off-centre point to the middle.
    float radius = -1;
    const Vec3 centred = centre_in_section(g, {3.5f, 5.0f, 5.0f}, {0, 1, 0}, &radius);
    EXPECT_NEAR(centred.x, 5.0f, 0.5f);
    EXPECT_NEAR(centred.y, 5.0f, 1e-5f);  // stays in its section
    EXPECT_GT(radius, 1.5f);
    radius = -1;
    const Vec3 outside = centre_in_section(g, {0.5f, 0.5f, 0.5f}, {0, 1, 0}, &radius);
    EXPECT_EQ(outside.x, 0.5f);
    EXPECT_EQ(radius, 0.0f);

    // The block mirrors onto itself across x = 5, not across x = 3.
    EXPECT_FLOAT_EQ(mirror_fill_ratio(g, {1, 0, 0}, 5.0f), 1.0f);
    EXPECT_NEAR(mirror_fill_ratio(g, {1, 0, 0}, 3.0f), 2.0f / 6.0f, 1e-6f);
    EXPECT_EQ(mirror_fill_ratio(ShapeGrid{}, {1, 0, 0}, 0), 0.0f);
}

TEST(VoxelProbes, LimbPathsAndSlices) {
    const ShapeGrid g = block_grid();
    const std::vector<float> boundary = boundary_distance(g);
    const std::vector<float> field = geodesic_distance(g, {idx(2, 2, 2)}, 0);
    FitFrame frame;
    frame.base = 0;
    frame.height = 10;
    const VoxelPath path = trace_limb_path(g, field, boundary, idx(7, 7, 7), frame);
    ASSERT_EQ(path.cells.size(), 6u);  // the diagonal
    EXPECT_EQ(path.cells.back(), idx(2, 2, 2));
    EXPECT_FLOAT_EQ(path.heights.front(), 0.75f);
    EXPECT_NEAR(path.lengths.back(), 5 * std::sqrt(3.0f), 1e-4f);
    EXPECT_EQ(path.radii.size(), 6u);
    // From the seed itself: one cell.
    EXPECT_EQ(trace_limb_path(g, field, boundary, idx(2, 2, 2), frame).cells.size(), 1u);

    const std::vector<int64_t> slices = path_by_slice(g, path, 1);
    ASSERT_EQ(slices.size(), 10u);
    EXPECT_EQ(slices[0], -1);
    EXPECT_EQ(slices[7], idx(7, 7, 7));
    EXPECT_EQ(slices[2], idx(2, 2, 2));
}

TEST(VoxelProbes, PolylineProbes) {
    const VoxelPath straight = line_path({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}});
    const VoxelPath bent = line_path({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}});
    struct Height {
        float h;
        float y;
    } heights[] = {{-1, 0}, {2.5f, 2.5f}, {9, 4}};
    for (const Height& h : heights) EXPECT_FLOAT_EQ(point_at_height(straight, h.h).y, h.y) << h.h;
    EXPECT_FLOAT_EQ(point_at_length(straight, 0.25f).y, 1.0f);
    EXPECT_FLOAT_EQ(point_at_length(straight, 2.0f).y, 4.0f);  // clamped
    EXPECT_EQ(point_at_length(VoxelPath{}, 0.5f).y, 0.0f);

    EXPECT_EQ(sharpest_bend(straight, -10, 10, 1), -1);
    EXPECT_EQ(sharpest_bend(bent, -10, 10, 1), 2);
    EXPECT_EQ(sharpest_bend(bent, 3, 10, 1), -1);  // the bend is outside the band
    EXPECT_EQ(sharpest_bend(bent, -10, 10, 3), -1);  // 2 x step past the path

    VoxelPath radii = straight;
    radii.radii = {3, 2, 1, 2, 0.5f};
    EXPECT_EQ(narrowest_between(radii, 0.5f, 3.5f), 2);
    EXPECT_EQ(narrowest_between(radii, 10, 11), -1);

    std::vector<Vec3> zig = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
    smooth_polyline(zig, 1);
    EXPECT_FLOAT_EQ(zig[0].y, 0.0f);
    EXPECT_FLOAT_EQ(zig[3].y, 1.0f);
    EXPECT_FLOAT_EQ(zig[1].y, 0.5f);
    EXPECT_FLOAT_EQ(zig[2].y, 0.5f);

    AutorigRequest request;
    EXPECT_EQ(nearest_to_ankle_guides(straight.points, request), -1);
    request.guides[GuideAnkleR] = {0, 3.2f, 0};
    request.guide_set[GuideAnkleR] = 1;
    EXPECT_EQ(nearest_to_ankle_guides(straight.points, request), 3);
    request.guides[GuideAnkleL] = {0, 0.1f, 0};
    request.guide_set[GuideAnkleL] = 1;
    EXPECT_EQ(nearest_to_ankle_guides(straight.points, request), 0);
}
