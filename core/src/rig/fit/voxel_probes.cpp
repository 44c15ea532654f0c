/*
 * Reads limbs out of a voxel grid: it walks from a start cell down a value field to get a chain of
 * cells, then answers questions about that chain or about the solid around a point.
 * trace_limb_path fills the parallel arrays of a path (cells, points, heights, radii, lengths),
 * one entry per visited cell, and the lookups by length, height, bend and width read those arrays.
 * The grid probes need just the grid and a point or cell. No state survives a call, and a search
 * that finds no cell or path index returns -1.
 */
#include "tarnwick/rig/fit/voxel_probes.h"

#include <algorithm>
#include <cmath>

#include "rig/fit/grid_steps.h"
#include "scene/scene_math.h"

namespace tarnwick {

using sm::add;
using sm::cross;
using sm::dot;
using sm::length;
using sm::mul;
using sm::normalize_or_z;
using sm::sub;

// Gives 0 at the frame's base and 1 at base plus height, and is not clamped, so points below or
// above the body fall outside 0 to 1. With base 0.1 and height 2, a point 1.1 along up gives 0.5.
// The frame's height must not be zero.
float normalized_height(const FitFrame& frame, const Vec3& p) { return (dot(frame.up, p) - frame.base) / frame.height; }

float side_coordinate(const FitFrame& frame, const Vec3& p) { return dot(frame.side, p); }

void compute_path_lengths(VoxelPath& path) {
    // Entry 0 stays 0 and each later entry adds one segment, so gaps of 1 and 2 give 0, 1, 3. Call
    // this again after points change, because point_at_length trusts these sums.
    path.lengths.assign(path.points.size(), 0.0f);
    for (size_t i = 1; i < path.points.size(); ++i)
        path.lengths[i] = path.lengths[i - 1] + length(sub(path.points[i], path.points[i - 1]));
}

// Widening the first factor makes the whole product 64-bit; 2000 cells a side is 8e9, too many for
// 32 bits.
int64_t cell_count(const ShapeGrid& g) { return int64_t(g.nx) * g.ny * g.nz; }

// Searches growing cube shells around the point's cell and stops at the first shell that holds a
// solid cell. Shell order therefore comes before distance: a corner cell of shell 1 wins over a
// face cell of shell 2 even when the latter's centre is closer. Returns -1 for an empty grid, a
// non-finite point or no hit within max_shell.
int64_t nearest_filled_cell(const ShapeGrid& g, const Vec3& point, int32_t max_shell) {
    if (g.cells.empty() || !sm::finite3(point)) return -1;
    auto coord = [&](float p, float o) {
        // Clamping comes before the cast because converting a float beyond the integer's range is
        // undefined. A far point just gets a far cell and finds no shell that touches the grid.
        return int64_t(std::clamp(std::floor((p - o) / g.cell), -1e9f, 1e9f));
    };
    const int64_t cx = coord(point.x, g.origin.x), cy = coord(point.y, g.origin.y), cz = coord(point.z, g.origin.z);
    for (int64_t j = 0; j <= max_shell; ++j) {
        int64_t best = -1;
        float best_d = 0;
        // Cutting the shell to the grid lets a point outside it still search. With cz = -2, shell
        // 1 gives the empty range 0 to -1, and shell 2 first reaches layer 0.
        const int64_t z0 = std::max<int64_t>(cz - j, 0), z1 = std::min<int64_t>(cz + j, g.nz - 1);
        const int64_t y0 = std::max<int64_t>(cy - j, 0), y1 = std::min<int64_t>(cy + j, g.ny - 1);
        const int64_t x0 = std::max<int64_t>(cx - j, 0), x1 = std::min<int64_t>(cx + j, g.nx - 1);
        for (int64_t z = z0; z <= z1; ++z)
            for (int64_t y = y0; y <= y1; ++y)
                for (int64_t x = x0; x <= x1; ++x) {
                    const int64_t ring = std::max({std::llabs(x - cx), std::llabs(y - cy), std::llabs(z - cz)});
                    // Cells inside the cube were tested by earlier shells, so only its surface
                    // counts here.
                    if (ring != j) continue;
                    const int64_t c = fit::cell_index(g, x, y, z);
                    if (!fit::solid(g, c)) continue;
                    const Vec3 d = sub(cell_centre(g, c), point);
                    const float dd = dot(d, d);
                    if (best < 0 || dd < best_d) {
                        best = c;
                        best_d = dd;
                    }
                }
        if (best >= 0) return best;
    }
    return -1;
}

// Samples every half cell along the ray and returns the distance of the first sample that is not
// filled. The start point itself is not tested, so the result is at least half a cell in a grid
// that has cells. With a cell of 0.02, samples filled at 0.01 and 0.02 but not at 0.03 give 0.03.
float free_run(const ShapeGrid& g, const Vec3& point, const Vec3& direction) {
    const Vec3 d = normalize_or_z(direction);
    const float step = g.cell / 2;
    // The sum of the three sides is at least the grid's diagonal, so a ray starting inside cannot
    // need more; it also bounds the loop.
    const float limit = float(g.nx + g.ny + g.nz) * g.cell;
    if (limit <= step) return limit;
    float run = step;
    for (;;) {
        if (!fit::filled_at(g, add(point, mul(d, run)))) return run;
        run += step;
        if (run >= limit) return limit;
    }
}

// Steepest descent over the field: each step goes to the solid neighbour with the lowest value,
// until no neighbour is lower. The result is empty when the start is outside the grid or either
// array does not have one value per cell. A start in a local minimum gives a path of one cell.
VoxelPath trace_limb_path(const ShapeGrid& g, const std::vector<float>& field, const std::vector<float>& boundary,
                          int64_t start, const FitFrame& frame) {
    VoxelPath path;
    if (start < 0 || size_t(start) >= g.cells.size() || field.size() != g.cells.size() ||
        boundary.size() != g.cells.size())
        return path;
    const size_t cap = 4 * size_t(g.nx + g.ny + g.nz);
    int64_t at = start;
    path.cells.push_back(at);
    while (path.cells.size() < cap) {
        int64_t best = -1;
        float best_value = field[size_t(at)];
        fit::for_each_neighbour(g, at, [&](int64_t n, float) {
            // best_value starts at the current cell's own value, so a step must go strictly down.
            // This stops the walk from revisiting a cell or circling on a plateau. From 7 with
            // neighbours 6, 5.5 and 8 it moves to 5.5.
            if (fit::solid(g, n) && field[size_t(n)] < best_value) {
                best_value = field[size_t(n)];
                best = n;
            }
        });
        if (best < 0) break;
        at = best;
        path.cells.push_back(at);
    }
    const size_t n = path.cells.size();
    for (int64_t c : path.cells) {
        path.points.push_back(cell_centre(g, c));
        path.heights.push_back(normalized_height(frame, path.points.back()));
    }
    path.radii.resize(n);
    for (size_t i = 0; i < n; ++i) {
        float sum = 0;
        int count = 0;
        // Averages the boundary value over up to five cells, two on each side, to calm voxel
        // noise. The window shrinks at the ends, so entry 0 of a long path averages three cells;
        // the test on i keeps the unsigned index from wrapping.
        for (size_t k = (i >= 2 ? i - 2 : 0); k <= std::min(i + 2, n - 1); ++k) {
            sum += boundary[size_t(path.cells[k])];
            ++count;
        }
        path.radii[i] = sum / float(count);
    }
    compute_path_lengths(path);
    return path;
}

// Gives one entry per grid layer along the axis: the first path cell in that layer, or -1 where
// the path has none. If the path doubles back through a layer, the later cells are ignored.
std::vector<int64_t> path_by_slice(const ShapeGrid& g, const VoxelPath& path, int axis) {
    const int32_t n = axis == 0 ? g.nx : axis == 1 ? g.ny : g.nz;
    std::vector<int64_t> slices(size_t(std::max(n, 0)), -1);
    for (int64_t c : path.cells) {
        if (c < 0 || size_t(c) >= g.cells.size()) continue;
        const CellCoords cc = cell_coords(g, c);
        const int32_t k = axis == 0 ? cc.x : axis == 1 ? cc.y : cc.z;
        if (slices[size_t(k)] < 0) slices[size_t(k)] = c;
    }
    return slices;
}

// Tells whether two cells connect through solid cells without leaving their shared layer, by a
// flood fill from cell_a that also steps diagonally. Cells in different layers or outside the grid
// are never joined. The axis must be 0, 1 or 2, as it indexes the arrays directly.
bool joined_in_slice(const ShapeGrid& g, int axis, int64_t cell_a, int64_t cell_b) {
    const int64_t total = int64_t(g.cells.size());
    if (cell_a < 0 || cell_b < 0 || cell_a >= total || cell_b >= total) return false;
    const CellCoords a = cell_coords(g, cell_a), b = cell_coords(g, cell_b);
    const int32_t ca[3] = {a.x, a.y, a.z}, cb[3] = {b.x, b.y, b.z};
    if (ca[axis] != cb[axis]) return false;
    const int32_t dims[3] = {g.nx, g.ny, g.nz};
    // The two in-layer axes follow cyclically: axis 1 gives p = 2 and q = 0. Marks are laid out
    // with p running fastest, so each access must use q * np + p.
    const int p = (axis + 1) % 3, q = (axis + 2) % 3;
    const int64_t np = dims[p], nq = dims[q];
    std::vector<uint8_t> marks(size_t(np * nq), 0);
    auto to_cell = [&](int64_t i, int64_t j) {
        int64_t c[3];
        c[axis] = ca[axis];
        c[p] = i;
        c[q] = j;
        return fit::cell_index(g, c[0], c[1], c[2]);
    };
    std::vector<std::pair<int64_t, int64_t>> stack{{ca[p], ca[q]}};
    marks[size_t(ca[q] * np + ca[p])] = 1;
    while (!stack.empty()) {
        const auto [i, j] = stack.back();
        stack.pop_back();
        if (to_cell(i, j) == cell_b) return true;
        for (int dj = -1; dj <= 1; ++dj)
            for (int di = -1; di <= 1; ++di) {
                if (di == 0 && dj == 0) continue;
                const int64_t x = i + di, y = j + dj;
                if (x < 0 || y < 0 || x >= np || y >= nq || marks[size_t(y * np + x)]) continue;
                if (!fit::solid(g, to_cell(x, y))) continue;
                // Marking on push, not on pop, keeps a cell from entering the stack twice.
                marks[size_t(y * np + x)] = 1;
                stack.push_back({x, y});
            }
    }
    return false;
}

// Finds the point at a fraction of the path's length, not of its point count. With lengths 0, 1, 3
// and fraction 0.5 the target is 1.5, which lies a quarter of the way from point 1 to point 2.
// Missing or mismatched lengths, or a path of no length, give the first point.
Vec3 point_at_length(const VoxelPath& path, float fraction) {
    if (path.points.empty()) return {};
    if (path.lengths.size() != path.points.size()) return path.points.front();
    const float total = path.lengths.back();
    if (!(total > 0)) return path.points.front();
    const float target = total * std::clamp(fraction, 0.0f, 1.0f);
    for (size_t i = 1; i < path.points.size(); ++i) {
        if (target <= path.lengths[i]) {
            const float seg = path.lengths[i] - path.lengths[i - 1];
            const float t = seg > 0 ? (target - path.lengths[i - 1]) / seg : 0.0f;
            return sm::lerp(path.points[i - 1], path.points[i], t);
        }
    }
    return path.points.back();
}

// Returns the first place along the path where the height is crossed, whether heights rise or fall
// there. Between heights 0.9 and 0.7, asking for 0.75 gives t = 0.75. A level segment at that
// height gives its first point, which avoids dividing by zero.
Vec3 point_at_height(const VoxelPath& path, float height) {
    if (path.points.empty()) return {};
    const size_t n = std::min(path.points.size(), path.heights.size());
    for (size_t i = 1; i < n; ++i) {
        const float a = path.heights[i - 1], b = path.heights[i];
        if ((height >= a && height <= b) || (height >= b && height <= a)) {
            const float t = b != a ? (height - a) / (b - a) : 0.0f;
            return sm::lerp(path.points[i - 1], path.points[i], t);
        }
    }
    if (!path.heights.empty() && height > path.heights[0]) return path.points.back();
    return path.points.front();
}

// Each pass replaces an inner point by a quarter of each neighbour plus half of itself, so 0, 4, 0
// becomes 0, 2, 0. End points stay fixed. Writing into a second buffer keeps a pass from reading
// its own results.
void smooth_polyline(std::vector<Vec3>& points, int passes) {
    if (points.size() < 3) return;
    std::vector<Vec3> next = points;
    for (int pass = 0; pass < passes; ++pass) {
        for (size_t i = 1; i + 1 < points.size(); ++i)
            next[i] = mul(add(add(points[i - 1], mul(points[i], 2)), points[i + 1]), 0.25f);
        points.swap(next);
        next.front() = points.front();
        next.back() = points.back();
    }
}

// Compares the direction over step points before a point with that over step points after it. The
// measure is one minus the cosine: 0 for straight, 1 for a right angle, 2 for a full reversal. A
// step of 3 needs at least 7 points. Returns -1 when no point in the height range bends.
int64_t sharpest_bend(const VoxelPath& path, float low, float high, int64_t step) {
    const int64_t n = int64_t(std::min(path.points.size(), path.heights.size()));
    if (2 * step >= n) return -1;
    int64_t best = -1;
    float best_bend = 0;
    for (int64_t i = step; i + step < n; ++i) {
        const float h = path.heights[size_t(i)];
        if (!(h >= low && h <= high)) continue;
        const Vec3 a = normalize_or_z(sub(path.points[size_t(i)], path.points[size_t(i - step)]));
        const Vec3 b = normalize_or_z(sub(path.points[size_t(i + step)], path.points[size_t(i)]));
        const float bend = 1 - dot(a, b);
        if (bend > best_bend) {
            best_bend = bend;
            best = i;
        }
    }
    return best;
}

// Both ankles compete for one best index, so the caller need not know which side the points belong
// to. Returns -1 if neither guide is set or there are no points.
int64_t nearest_to_ankle_guides(const std::vector<Vec3>& points, const AutorigRequest& request) {
    int64_t best = -1;
    float best_d = 0;
    for (size_t guide : {size_t(GuideAnkleL), size_t(GuideAnkleR)}) {
        if (!request.guide_set[guide]) continue;
        for (size_t i = 0; i < points.size(); ++i) {
            const float d = length(sub(points[i], request.guides[guide]));
            if (best < 0 || d < best_d) {
                best = int64_t(i);
                best_d = d;
            }
        }
    }
    return best;
}

// Both height bounds are included, and the first of equal radii wins. Returns -1 when no entry
// lies in the range.
int64_t narrowest_between(const VoxelPath& path, float low, float high) {
    int64_t best = -1;
    const size_t n = std::min(path.heights.size(), path.radii.size());
    for (size_t i = 0; i < n; ++i) {
        const float h = path.heights[i];
        if (!(h >= low && h <= high)) continue;
        if (best < 0 || path.radii[i] < path.radii[size_t(best)]) best = int64_t(i);
    }
    return best;
}

// Moves a point to the cell with the largest boundary value in a 7 by 7 by 7 block around its
// nearest filled cell. The input comes back unchanged if no filled cell is within three shells or
// the boundary array does not fit the grid; otherwise the result is a cell centre.
Vec3 snap_to_deepest(const ShapeGrid& g, const std::vector<float>& boundary, const Vec3& point, const Vec3& direction) {
    const int64_t c = nearest_filled_cell(g, point, 3);
    if (c < 0 || boundary.size() != g.cells.size()) return point;
    const Vec3 n = normalize_or_z(direction);
    const Vec3 centre = cell_centre(g, c);
    int64_t best = c;
    float best_d = boundary[size_t(c)];
    const CellCoords cc = cell_coords(g, c);
    for (int dz = -3; dz <= 3; ++dz)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const int64_t x = cc.x + dx, y = cc.y + dy, z = cc.z + dz;
                if (!fit::in_grid(g, x, y, z)) continue;
                const int64_t k = fit::cell_index(g, x, y, z);
                if (!fit::solid(g, k)) continue;
                // Keeps candidates within one cell of the plane across the direction. Without this
                // the point would slide along the limb towards a thicker part.
                if (std::fabs(dot(sub(cell_centre(g, k), centre), n)) > g.cell) continue;
                if (boundary[size_t(k)] > best_d) {
                    best_d = boundary[size_t(k)];
                    best = k;
                }
            }
    return cell_centre(g, best);
}

// Centres a point in the limb's cross-section by casting 24 rays in the plane across the direction
// and moving to the mean of their ends, up to six times. A point that starts outside the solid is
// returned as it came, with radius 0.
Vec3 centre_in_section(const ShapeGrid& g, const Vec3& point_in, const Vec3& direction, float* radius) {
    const Vec3 n = normalize_or_z(direction);
    // The helper axis must not be nearly parallel to n, or the cross product that builds the plane
    // would vanish.
    const Vec3 h = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 u = normalize_or_z(cross(n, h));
    const Vec3 w = cross(n, u);
    Vec3 point = point_in;
    float R = 0;
    constexpr int kRays = 24;
    for (int pass = 0; pass < 6 && fit::filled_at(g, point); ++pass) {
        Vec3 rays[kRays];
        float runs[kRays], sorted[kRays];
        for (int k = 0; k < kRays; ++k) {
            const float theta = float(k) * 2.0f * 3.14159265358979f / float(kRays);
            rays[k] = add(mul(u, std::cos(theta)), mul(w, std::sin(theta)));
            runs[k] = sorted[k] = free_run(g, point, rays[k]);
        }
        std::sort(sorted, sorted + kRays);
        // Limits each ray to 1.5 times the median run, so rays that escape into an adjoining part
        // cannot drag the centre there. With a median of 0.04, a run of 0.5 counts as 0.06.
        const float cap = 1.5f * sorted[12];
        Vec3 sum{0, 0, 0};
        float rsum = 0;
        for (int k = 0; k < kRays; ++k) {
            const float c = std::min(runs[k], cap);
            sum = add(sum, add(point, mul(rays[k], c)));
            rsum += c;
        }
        const Vec3 candidate = mul(sum, 1.0f / kRays);
        R = rsum / kRays;
        const Vec3 move = sub(candidate, point);
        const float dist = length(move);
        point = dist > R ? add(point, mul(move, R / dist)) : candidate;
    }
    // The radius is the mean capped run of the last pass, measured before that pass moved the
    // point.
    if (radius) *radius = R;
    return point;
}

// Reflects each cell that is not outside across the plane and returns the share that lands on a
// filled cell, or 0 for an empty shape. The normal must have unit length. With normal (1, 0, 0)
// and offset 0.5, a centre at x = 0.7 is looked up at 0.3.
float mirror_fill_ratio(const ShapeGrid& g, const Vec3& normal, float offset) {
    uint64_t filled = 0, matched = 0;
    for (size_t c = 0; c < g.cells.size(); ++c) {
        if (g.cells[c] == ShapeOutside) continue;
        ++filled;
        const Vec3 p = cell_centre(g, int64_t(c));
        const Vec3 r = sub(p, mul(normal, 2 * (dot(normal, p) - offset)));
        if (fit::filled_at(g, r)) ++matched;
    }
    return filled ? float(double(matched) / double(filled)) : 0.0f;
}

}  // namespace tarnwick
