// The solid occupancy grid of a triangle mesh and two distance fields over
// its solid cells: the distance of each solid cell to the outside and the
// distance through the solid from a set of seed cells. Pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

enum ShapeCell : uint8_t { ShapeOutside = 0, ShapeInside = 1, ShapeSurface = 2 };

// Cubic cells, x fastest: cell (x, y, z) has the index (ny * z + y) * nx + x.
// An empty `cells` list means no grid could be made (every other field 0).
struct ShapeGrid {
    Vec3 origin;     // outer corner of cell (0, 0, 0)
    float cell = 0;  // edge length, scene units
    int32_t nx = 0, ny = 0, nz = 0;
    std::vector<uint8_t> cells;  // ShapeCell values; solid = not ShapeOutside
};

inline constexpr int32_t kShapeGridMinResolution = 8;
inline constexpr int32_t kShapeGridMaxResolution = 4096;
inline constexpr int64_t kShapeGridMaxCells = int64_t(1) << 24;

// `resolution` cells along the longest side of the scene's bounds, one cell of
// margin on every side. Empty on no triangles, a resolution outside 8..4096,
// empty or degenerate bounds, more than 2^24 cells, or a cancel (asked before
// each of the three voting passes and once after them). Triangles with a
// non-finite corner are left out.
ShapeGrid fill_shape_grid(const Scene& scene, int32_t resolution, CancelCheck cancel = nullptr,
                          void* user = nullptr);

// Dijkstra over the 26 neighbours: 0 on outside cells, the shortest path
// length to an outside cell on solid ones. The cancel callback is polled once
// per grid slice of expanded cells; a cancel (or an empty grid) gives an empty
// field.
std::vector<float> boundary_distance(const ShapeGrid& grid, CancelCheck cancel = nullptr, void* user = nullptr);

// Distance through solid cells from the seeds (seeds outside the grid or on
// outside cells are ignored); +infinity where no path reaches. Entries beyond
// cut_off (when > 0) are not expanded. Cancel as boundary_distance.
std::vector<float> geodesic_distance(const ShapeGrid& grid, const std::vector<int64_t>& seeds, float cut_off,
                                     CancelCheck cancel = nullptr, void* user = nullptr);

Vec3 cell_centre(const ShapeGrid& grid, int64_t index);

struct CellCoords {
    int32_t x = 0, y = 0, z = 0;
};
CellCoords cell_coords(const ShapeGrid& grid, int64_t index);

}  // namespace tarnwick
