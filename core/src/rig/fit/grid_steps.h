// Walking a ShapeGrid's cells: the 26 neighbours of a cell in the fixed
// order the rigger's tie rules depend on (z offset -1, 0, +1 outermost, then
// y, then x), with the length of each step in cells. Private to rig/fit.
#pragma once

#include <cmath>
#include <cstdint>

#include "tarnwick/rig/fit/shape_grid.h"

namespace tarnwick::fit {

struct NeighbourSteps {
    int dx[26], dy[26], dz[26];
    float length[26];  // 1, sqrt 2 or sqrt 3
    NeighbourSteps() {
        int k = 0;
        for (int z = -1; z <= 1; ++z)
            for (int y = -1; y <= 1; ++y)
                for (int x = -1; x <= 1; ++x) {
                    if (x == 0 && y == 0 && z == 0) continue;
                    dx[k] = x;
                    dy[k] = y;
                    dz[k] = z;
                    length[k] = std::sqrt(float(x * x + y * y + z * z));
                    ++k;
                }
    }
};

inline const NeighbourSteps& neighbour_steps() {
    static const NeighbourSteps steps;
    return steps;
}

inline bool in_grid(const ShapeGrid& g, int64_t x, int64_t y, int64_t z) {
    return x >= 0 && y >= 0 && z >= 0 && x < g.nx && y < g.ny && z < g.nz;
}

inline int64_t cell_index(const ShapeGrid& g, int64_t x, int64_t y, int64_t z) {
    return (int64_t(g.ny) * z + y) * g.nx + x;
}

inline bool solid(const ShapeGrid& g, int64_t cell) { return g.cells[size_t(cell)] != ShapeOutside; }

// f(neighbour index, step length in cells) for every neighbour inside the grid.
template <typename F>
void for_each_neighbour(const ShapeGrid& g, int64_t cell, F&& f) {
    const NeighbourSteps& s = neighbour_steps();
    const CellCoords c = cell_coords(g, cell);
    for (int k = 0; k < 26; ++k) {
        const int64_t x = c.x + s.dx[k], y = c.y + s.dy[k], z = c.z + s.dz[k];
        if (in_grid(g, x, y, z)) f(cell_index(g, x, y, z), s.length[k]);
    }
}

// The cell holding a point (floor of its offset over the cell size), or -1
// outside the grid.
inline int64_t cell_of_point(const ShapeGrid& g, const Vec3& p) {
    if (g.cells.empty()) return -1;
    const float fx = std::floor((p.x - g.origin.x) / g.cell), fy = std::floor((p.y - g.origin.y) / g.cell),
                fz = std::floor((p.z - g.origin.z) / g.cell);
    if (!(fx >= 0 && fy >= 0 && fz >= 0 && fx < float(g.nx) && fy < float(g.ny) && fz < float(g.nz))) return -1;
    return cell_index(g, int64_t(fx), int64_t(fy), int64_t(fz));
}

inline bool filled_at(const ShapeGrid& g, const Vec3& p) {
    const int64_t c = cell_of_point(g, p);
    return c >= 0 && solid(g, c);
}

}  // namespace tarnwick::fit
