// The small probes the biped fit runs on a mesh's ShapeGrid: the nearest
// filled cell, free runs along rays, descent paths with their radii and
// heights, per-slice tables and connectivity, polyline samplers and
// smoothing, bend, ankle and neck finders, joint centring and the mirror
// fill ratio. Pure functions; a cell is filled when its value is not 0.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/rig/fit/shape_grid.h"

namespace tarnwick {

// The frame the fit measures a figure in. Normalized height of p:
// (up.p - base) / height, 0 at the figure's lowest point and 1 at its top.
struct FitFrame {
    Vec3 up{0, 1, 0};
    Vec3 side{1, 0, 0};  // points to the figure's left
    Vec3 forward{0, 0, 1};
    float base = 0;
    float height = 1;
};

float normalized_height(const FitFrame& frame, const Vec3& p);
float side_coordinate(const FitFrame& frame, const Vec3& p);

// Parallel lists along a chain of points; `lengths` may be left empty until
// needed (cumulative, first 0).
struct VoxelPath {
    std::vector<int64_t> cells;  // -1 for a point that is no cell centre
    std::vector<Vec3> points;
    std::vector<float> radii;    // boundary distance around the point
    std::vector<float> heights;  // normalized heights
    std::vector<float> lengths;
};

void compute_path_lengths(VoxelPath& path);

int64_t cell_count(const ShapeGrid& grid);

// The filled cell nearest the point among the first shell (by Chebyshev
// distance from the point's cell, up to max_shell) holding one; -1 for none.
int64_t nearest_filled_cell(const ShapeGrid& grid, const Vec3& point, int32_t max_shell);

// How far from the point along the direction the solid goes on, in steps of
// half a cell, at most (nx + ny + nz) cells.
float free_run(const ShapeGrid& grid, const Vec3& point, const Vec3& direction);

// Steepest descent on `field` from start_cell (at most 4 (nx + ny + nz)
// cells), with radii from `boundary` smoothed over five points.
VoxelPath trace_limb_path(const ShapeGrid& grid, const std::vector<float>& field, const std::vector<float>& boundary,
                          int64_t start_cell, const FitFrame& frame);

// One entry per slice along axis (0 x, 1 y, 2 z): the first path cell in it,
// or -1.
std::vector<int64_t> path_by_slice(const ShapeGrid& grid, const VoxelPath& path, int axis);

// Whether the two cells are connected through filled cells of their slice.
bool joined_in_slice(const ShapeGrid& grid, int axis, int64_t cell_a, int64_t cell_b);

Vec3 point_at_length(const VoxelPath& path, float fraction);
Vec3 point_at_height(const VoxelPath& path, float height);

// Passes of (previous + 2 x point + next) / 4 on the inner points.
void smooth_polyline(std::vector<Vec3>& points, int passes);

// Indices, or -1.
int64_t sharpest_bend(const VoxelPath& path, float low, float high, int64_t step);
int64_t nearest_to_ankle_guides(const std::vector<Vec3>& points, const AutorigRequest& request);
int64_t narrowest_between(const VoxelPath& path, float low, float high);

// The deepest filled cell near the point within a cell of the plane normal
// to the direction; the point unchanged when no filled cell is near.
Vec3 snap_to_deepest(const ShapeGrid& grid, const std::vector<float>& boundary, const Vec3& point,
                     const Vec3& direction);

// The point moved towards the middle of the solid's cross-section normal to
// the direction; *radius (when given) gets the mean radius last measured.
Vec3 centre_in_section(const ShapeGrid& grid, const Vec3& point, const Vec3& direction, float* radius = nullptr);

// The share of filled cells whose mirror image in the plane normal.x =
// offset is filled too; 0 without filled cells.
float mirror_fill_ratio(const ShapeGrid& grid, const Vec3& normal, float offset);

}  // namespace tarnwick
