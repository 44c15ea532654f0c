/*
 * Turns a triangle mesh into a box of cubic cells marked outside, surface or inside, and measures
 * distances through the cells that are not outside. fill_shape_grid votes cells inside by casting
 * columns along the three axes, overwrites those a triangle touches as surface, then floods from
 * the border to find enclosed space. boundary_distance and geodesic_distance differ only in where
 * they start; both hand their start cells to run_dijkstra. Cells are stored with x running
 * fastest, then y, then z, and a distance field uses the same index as the grid. Refused input and
 * cancellation both come back empty, so callers must test for that before indexing.
 */
#include "tarnwick/rig/fit/shape_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

#include "rig/fit/grid_steps.h"
#include "scene/scene_math.h"

namespace tarnwick {

namespace {

using sm::cross;
using sm::dot;
using sm::sub;

bool cancelled(CancelCheck cancel, void* user) { return cancel && cancel(user); }

float component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Separating-axis test of a triangle (already moved so that the box centre is
// the origin) against the cube of half-size h; touching counts as overlap.
// The cheap tests come first: most cells of a triangle's padded box fail the
// box's own axes or the triangle's plane.
bool triangle_touches_box(const Vec3& a, const Vec3& b, const Vec3& c, float h) {
    // The box's own axes: the triangle is clear of the cube if all three corners lie beyond the
    // same face.
    for (int axis = 0; axis < 3; ++axis) {
        const float p0 = component(a, axis), p1 = component(b, axis), p2 = component(c, axis);
        if (std::min({p0, p1, p2}) > h || std::max({p0, p1, p2}) < -h) return false;
    }
    const Vec3 e[3] = {sub(b, a), sub(c, b), sub(a, c)};
    {
        // The plane test leaves n at its raw length, since d and r both scale with it. With h =
        // 0.5, n = (0, 0, 2) and the plane at z = 0.6, d is 1.2 and r is 1, so the cube is missed.
        // A triangle without area gives n = 0 and d = r = 0, which rejects nothing.
        const Vec3 n = cross(e[0], e[1]);
        const float d = dot(n, a);
        const float r = h * (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z));
        if (d > r || d < -r) return false;
    }
    const Vec3 v[3] = {a, b, c};
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The last nine axes are each edge crossed with each box axis. An edge parallel to a box axis
    // gives a zero vector, for which all projections and r are 0, so that axis can't wrongly
    // separate the two.
    for (const Vec3& edge : e) {
        for (const Vec3& box_axis : axes) {
            const Vec3 n = cross(edge, box_axis);
            const float p0 = dot(v[0], n), p1 = dot(v[1], n), p2 = dot(v[2], n);
            const float r = h * (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z));
            if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r) return false;
        }
    }
    return true;
}

// Dijkstra over the solid cells from the queued distances in `dist`.
bool run_dijkstra(const ShapeGrid& g, std::vector<float>& dist, std::vector<std::pair<float, int64_t>> start,
                  float cut_off, CancelCheck cancel, void* user) {
    using Entry = std::pair<float, int64_t>;
    // The comparison is reversed because priority_queue keeps its largest entry on top, and here
    // the smallest distance has to come off first.
    auto greater = [](const Entry& a, const Entry& b) { return a.first > b.first; };
    std::priority_queue<Entry, std::vector<Entry>, decltype(greater)> heap(greater, std::move(start));
    const int64_t slice = std::max<int64_t>(int64_t(g.nx) * g.ny, 1);
    // Cancellation is polled once for every nx * ny cells expanded, about one layer of the grid,
    // so that the callback is not run for each cell.
    int64_t until_poll = slice;
    while (!heap.empty()) {
        const Entry top = heap.top();
        heap.pop();
        // A cell is queued again whenever its distance drops, and the older entries stay in the
        // heap. If a cell was queued at 5 and then at 4, the entry with 5 comes off later, exceeds
        // dist and is skipped here.
        if (top.first > dist[size_t(top.second)]) continue;
        // The limit applies to expansion, not to writing: a cell just past cut_off can keep the
        // finite value its neighbour gave it, but passes nothing on. A cut_off of 0 or less means
        // no limit.
        if (cut_off > 0 && top.first > cut_off) continue;
        if (--until_poll <= 0) {
            until_poll = slice;
            if (cancelled(cancel, user)) return false;
        }
        fit::for_each_neighbour(g, top.second, [&](int64_t n, float step) {
            // Outside cells are not entered, so a path can't take a short cut through the gap
            // between two limbs.
            if (g.cells[size_t(n)] == ShapeOutside) return;
            const float candidate = top.first + step * g.cell;
            if (candidate < dist[size_t(n)]) {
                dist[size_t(n)] = candidate;
                heap.push({candidate, n});
            }
        });
    }
    return true;
}

}  // namespace

Vec3 cell_centre(const ShapeGrid& g, int64_t index) {
    const CellCoords c = cell_coords(g, index);
    return {g.origin.x + (float(c.x) + 0.5f) * g.cell, g.origin.y + (float(c.y) + 0.5f) * g.cell,
            g.origin.z + (float(c.z) + 0.5f) * g.cell};
}

// Undoes index = (ny * z + y) * nx + x. With nx = 4 and ny = 3, a layer has 12 cells, and index 17
// gives z = 1, y = 5 / 4 = 1 and x = 17 % 4 = 1. A grid without cells gives the default
// coordinates instead of dividing by zero.
CellCoords cell_coords(const ShapeGrid& g, int64_t index) {
    const int64_t plane = int64_t(g.nx) * g.ny;
    if (plane <= 0) return {};
    CellCoords c;
    c.z = int32_t(index / plane);
    c.y = int32_t((index % plane) / g.nx);
    c.x = int32_t(index % g.nx);
    return c;
}

ShapeGrid fill_shape_grid(const Scene& scene, int32_t resolution, CancelCheck cancel, void* user) {
    // One or two indices left over at the end do not make a triangle and are dropped: 8 indices
    // count as 6.
    const size_t index_count = scene.indices.size() - scene.indices.size() % 3;
    if (index_count < 3 || resolution < kShapeGridMinResolution || resolution > kShapeGridMaxResolution) return {};
    const Bounds& b = scene.bounds;
    // Written as negated comparisons so that a NaN bound is refused as well as a reversed one.
    if (!(b.max_x >= b.min_x) || !(b.max_y >= b.min_y) || !(b.max_z >= b.min_z)) return {};
    const float extent[3] = {b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z};
    const float longest = std::max({extent[0], extent[1], extent[2]});
    if (!(longest > 0) || !std::isfinite(longest)) return {};
    // The longest side sets the cell size and the other sides follow from it. Extents 2, 1 and 0.5
    // with 64 cells along the longest give a cell of 0.03125 and, with one extra cell at both ends
    // of each axis, a grid of 66 x 34 x 18.
    const float cell = longest / float(resolution);
    int64_t n[3];
    for (int a = 0; a < 3; ++a) {
        const double cells = std::ceil(double(extent[a] / cell));
        // A resolution of at most 4096 keeps every side near 4096 cells.
        n[a] = std::max<int64_t>(int64_t(std::min(cells, 1e6)), 1) + 2;
    }
    // The clamp to 1e6 cells a side keeps this product near 1e18, within int64_t, so the limit is
    // tested on a true count before anything is allocated.
    const int64_t total = n[0] * n[1] * n[2];
    if (total > kShapeGridMaxCells) return {};

    ShapeGrid g;
    g.cell = cell;
    g.nx = int32_t(n[0]);
    g.ny = int32_t(n[1]);
    g.nz = int32_t(n[2]);
    g.origin = {b.min_x - cell, b.min_y - cell, b.min_z - cell};
    g.cells.assign(size_t(total), ShapeOutside);
    std::vector<uint8_t> votes(size_t(total), 0);

    const Vec3* p = scene.positions.data();
    const uint32_t* idx = scene.indices.data();
    const size_t vertex_count = scene.positions.size();
    // Both the voting and the surface marking go through this test, so they work from the same
    // triangles; one with an index out of range or a corner that is not finite is left out of
    // both.
    auto usable = [&](size_t t) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t i = idx[3 * t + size_t(k)];
            if (i >= vertex_count || !sm::finite3(p[i])) return false;
        }
        return true;
    };
    const size_t triangle_count = index_count / 3;
    const float org[3] = {g.origin.x, g.origin.y, g.origin.z};
    const int64_t stride[3] = {1, g.nx, int64_t(g.nx) * g.ny};

    // Each row names the axis the columns run along, then the two axes that span the columns'
    // cross-section. Every cell gets at most one vote from each row.
    static constexpr int kPass[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    std::vector<std::vector<float>> columns;
    for (const auto& pass : kPass) {
        if (cancelled(cancel, user)) return {};
        const int a = pass[0], u = pass[1], v = pass[2];
        const int64_t nu = n[u], nv = n[v], na = n[a];
        columns.assign(size_t(nu * nv), {});
        for (size_t t = 0; t < triangle_count; ++t) {
            if (!usable(t)) continue;
            const Vec3& A = p[idx[3 * t]];
            const Vec3& B = p[idx[3 * t + 1]];
            const Vec3& C = p[idx[3 * t + 2]];
            const float Au = component(A, u), Av = component(A, v), Bu = component(B, u), Bv = component(B, v);
            const float Cu = component(C, u), Cv = component(C, v);
            const float Aa = component(A, a), Ba = component(B, a), Ca = component(C, a);
            // Twice the signed area of the triangle seen along the column axis. A triangle seen
            // edge-on has almost none and is skipped, as the division below would blow up. The
            // sign cancels in beta and gamma, so either winding works.
            const float w = (Cv - Av) * (Bu - Au) - (Bv - Av) * (Cu - Au);
            if (std::fabs(w) < 1e-12f) continue;
            const float inv_w = 1.0f / w;
            // The range is a little generous and the barycentric test below decides. If the
            // triangle spans 3.2 to 5.1 cells, j runs from floor(2.7) = 2 to ceil(5.1) = 6, while
            // only the centres at 3.5 and 4.5 lie within that span.
            const int64_t j0 = std::max<int64_t>(0, int64_t(std::floor((std::min({Au, Bu, Cu}) - org[u]) / cell - 0.5f)));
            const int64_t j1 = std::min<int64_t>(int64_t(std::ceil((std::max({Au, Bu, Cu}) - org[u]) / cell)), nu - 1);
            const int64_t i0 = std::max<int64_t>(0, int64_t(std::floor((std::min({Av, Bv, Cv}) - org[v]) / cell - 0.5f)));
            const int64_t i1 = std::min<int64_t>(int64_t(std::ceil((std::max({Av, Bv, Cv}) - org[v]) / cell)), nv - 1);
            for (int64_t i = i0; i <= i1; ++i) {
                for (int64_t j = j0; j <= j1; ++j) {
                    const float pu = (float(j) + 0.5f) * cell + org[u];
                    const float pv = (float(i) + 0.5f) * cell + org[v];
                    const float du = pu - Au, dv = pv - Av;
                    const float beta = inv_w * (du * (Cv - Av) - dv * (Cu - Au));
                    const float gamma = inv_w * (dv * (Bu - Au) - du * (Bv - Av));
                    if (beta >= 0 && gamma >= 0 && 1 - beta - gamma >= 0)
                        columns[size_t(nu * i + j)].push_back((1 - beta - gamma) * Aa + beta * Ba + gamma * Ca);
                }
            }
        }
        for (int64_t i = 0; i < nv; ++i) {
            for (int64_t j = 0; j < nu; ++j) {
                std::vector<float>& hits = columns[size_t(nu * i + j)];
                // An odd number of hits means the column enters and leaves the shape unevenly, as
                // at a hole, so it casts no votes and the cell depends on the other two
                // directions.
                if (hits.size() < 2 || hits.size() % 2 != 0) continue;
                std::sort(hits.begin(), hits.end());
                size_t k = 0;
                // A centre is inside when an odd number of hits lies below it. Hits at 1.2 and 4.7
                // cells give votes to cells 1 to 4, whose centres run from 1.5 to 4.5. The hits
                // are sorted, so k only moves forward.
                for (int64_t l = 0; l < na; ++l) {
                    const float centre = (float(l) + 0.5f) * cell + org[a];
                    while (k < hits.size() && hits[k] < centre) ++k;
                    if (k % 2 == 1) ++votes[size_t(l * stride[a] + j * stride[u] + i * stride[v])];
                }
            }
        }
    }
    columns = {};
    // Two of the three directions must agree, so a single column misled by a flaw in the mesh
    // can't mark cells by itself.
    for (size_t c = 0; c < votes.size(); ++c)
        if (votes[c] >= 2) g.cells[c] = ShapeInside;
    votes = {};
    if (cancelled(cancel, user)) return {};

    // Counting a mere touch as surface is what lets the flood below step diagonally: the line
    // between the centres of two neighbouring cells stays within those two, so if no triangle
    // touches either, the step crosses no surface.
    const float h = cell * 0.5f;
    for (size_t t = 0; t < triangle_count; ++t) {
        if (!usable(t)) continue;
        const Vec3 v[3] = {p[idx[3 * t]], p[idx[3 * t + 1]], p[idx[3 * t + 2]]};
        int64_t lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            const float mn = std::min({component(v[0], a), component(v[1], a), component(v[2], a)});
            const float mx = std::max({component(v[0], a), component(v[1], a), component(v[2], a)});
            // One cell of padding on both sides keeps cells that the triangle only touches at a
            // face; the clamp keeps the range in the grid.
            lo[a] = std::max<int64_t>(int64_t((mn - org[a]) / cell) - 1, 0);
            hi[a] = std::min<int64_t>(int64_t((mx - org[a]) / cell) + 1, n[a] - 1);
        }
        for (int64_t z = lo[2]; z <= hi[2]; ++z)
            for (int64_t y = lo[1]; y <= hi[1]; ++y)
                for (int64_t x = lo[0]; x <= hi[0]; ++x) {
                    const Vec3 c{org[0] + (float(x) + 0.5f) * cell, org[1] + (float(y) + 0.5f) * cell,
                                 org[2] + (float(z) + 0.5f) * cell};
                    if (triangle_touches_box(sub(v[0], c), sub(v[1], c), sub(v[2], c), h))
                        g.cells[size_t((int64_t(g.ny) * z + y) * g.nx + x)] = ShapeSurface;
                }
    }

    // Cells the border reaches without crossing the surface are outside;
    // outside cells it cannot reach are enclosed. The flood runs on a copy
    // padded by one blocked cell on every side and fills whole runs along x:
    // a run touches, in each of the 8 rows around it, the cells from one
    // before its start to one past its end (26 neighbours a cell).
    const int64_t px = n[0] + 2, py = n[1] + 2, pz = n[2] + 2;
    enum : uint8_t { Open = 0, Blocked = 1, Reached = 2 };
    std::vector<uint8_t> state(size_t(px * py * pz), Blocked);
    auto padded = [&](int64_t x, int64_t y, int64_t z) { return ((z + 1) * py + y + 1) * px + x + 1; };
    for (int64_t z = 0; z < n[2]; ++z)
        for (int64_t y = 0; y < n[1]; ++y) {
            const int64_t row = (n[1] * z + y) * n[0], to = padded(0, y, z);
            for (int64_t x = 0; x < n[0]; ++x)
                state[size_t(to + x)] = g.cells[size_t(row + x)] == ShapeSurface ? Blocked : Open;
        }
    std::vector<std::pair<int64_t, int64_t>> runs;
    // Needs an open cell. The blocked padding ends both searches, so no bounds check is needed. In
    // a row blocked at 3 and 9, starting from 6 fills 4 to 8. Marking the run before queueing it
    // keeps it from being queued twice.
    auto fill_run = [&](int64_t c) {
        int64_t first = c, last = c;
        while (state[size_t(first - 1)] == Open) --first;
        while (state[size_t(last + 1)] == Open) ++last;
        std::fill(state.begin() + first, state.begin() + last + 1, Reached);
        runs.push_back({first, last});
    };
    for (int64_t z = 0; z < n[2]; ++z)
        for (int64_t y = 0; y < n[1]; ++y)
            for (int64_t x = 0; x < n[0]; ++x) {
                if (x != 0 && y != 0 && z != 0 && x != n[0] - 1 && y != n[1] - 1 && z != n[2] - 1) continue;
                const int64_t c = padded(x, y, z);
                if (state[size_t(c)] == Open) fill_run(c);
            }
    while (!runs.empty()) {
        // The pair is copied, not referenced, because fill_run may push to the vector while the
        // run is still in use.
        const auto [first, last] = runs.back();
        runs.pop_back();
        for (int64_t dz = -1; dz <= 1; ++dz)
            for (int64_t dy = -1; dy <= 1; ++dy) {
                if (dy == 0 && dz == 0) continue;
                const int64_t o = (dz * py + dy) * px;
                for (int64_t c = first - 1; c <= last + 1; ++c)
                    if (state[size_t(c + o)] == Open) fill_run(c + o);
            }
    }
    // This step only turns outside cells into inside ones. A cell voted inside keeps its mark even
    // if the flood got to it through a hole.
    for (int64_t z = 0; z < n[2]; ++z)
        for (int64_t y = 0; y < n[1]; ++y) {
            const int64_t row = (n[1] * z + y) * n[0], from = padded(0, y, z);
            for (int64_t x = 0; x < n[0]; ++x)
                if (g.cells[size_t(row + x)] == ShapeOutside && state[size_t(from + x)] != Reached)
                    g.cells[size_t(row + x)] = ShapeInside;
        }
    return g;
}

// Gives each solid cell its path length to the nearest outside cell, in scene units, so the
// largest values lie along the middle of the shape. Outside cells hold 0. Where no outside cell
// leads to a solid one, the value stays infinite.
std::vector<float> boundary_distance(const ShapeGrid& g, CancelCheck cancel, void* user) {
    if (g.cells.empty()) return {};
    std::vector<float> dist(g.cells.size(), std::numeric_limits<float>::infinity());
    std::vector<std::pair<float, int64_t>> start;
    for (size_t c = 0; c < g.cells.size(); ++c) {
        if (g.cells[c] != ShapeOutside) continue;
        dist[c] = 0;
        // Only outside cells next to the solid can lend it a distance; the
        // rest would be queued and taken off again for nothing.
        bool borders_solid = false;
        fit::for_each_neighbour(g, int64_t(c), [&](int64_t n, float) { borders_solid |= g.cells[size_t(n)] != ShapeOutside; });
        if (borders_solid) start.push_back({0.0f, int64_t(c)});
    }
    if (!run_dijkstra(g, dist, std::move(start), 0, cancel, user)) return {};
    return dist;
}

// Seeds that are out of range or outside the shape are ignored, and repeated ones do no harm.
// Cells no seed can reach stay infinite; with no usable seed that is all of them.
std::vector<float> geodesic_distance(const ShapeGrid& g, const std::vector<int64_t>& seeds, float cut_off,
                                     CancelCheck cancel, void* user) {
    if (g.cells.empty()) return {};
    std::vector<float> dist(g.cells.size(), std::numeric_limits<float>::infinity());
    std::vector<std::pair<float, int64_t>> start;
    for (int64_t s : seeds) {
        if (s < 0 || s >= int64_t(g.cells.size()) || g.cells[size_t(s)] == ShapeOutside) continue;
        dist[size_t(s)] = 0;
        start.push_back({0.0f, s});
    }
    if (!run_dijkstra(g, dist, std::move(start), cut_off, cancel, user)) return {};
    return dist;
}

}  // namespace tarnwick
