/*
 * Merges vertices that sit at the same place and builds lookups over the merged ones: groups,
 * neighbours along triangle edges, a uniform grid for nearest-vertex queries, and a mirror plane
 * from left and right bones. The edges need the weld numbers and the grid needs the merged
 * positions, so welding comes first. Groups, neighbours and cells are flat arrays with one more
 * offset than entries, so item i owns the range from its offset up to the next one. Queries place
 * points with the same cell function that filled the grid.
 */
#include "tarnwick/rig/skin/welded_topology.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "scene/scene_math.h"
#include "tarnwick/rig/fit/parallel_ranges.h"
#include "tarnwick/rig/standard_skeleton.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {

using namespace sm;

Vec3 bind_position(const Bone& bone) { return mat4_inverse(bone.inverse_bind).translation(); }

// Points outside the grid land in its border cells and a non-finite offset lands in cell 0, so a
// query far from the mesh still has a starting cell.
void WeldedTopology::cell_coords(const Vec3& p, int32_t out[3]) const {
    const float q[3] = {p.x - grid_origin.x, p.y - grid_origin.y, p.z - grid_origin.z};
    for (int a = 0; a < 3; ++a) {
        const float f = cell_size > 0 ? q[a] / cell_size : 0.0f;
        const int64_t i = std::isfinite(f) ? int64_t(std::clamp(f, -1e9f, 1e9f)) : 0;
        out[a] = int32_t(std::clamp<int64_t>(i, 0, grid_size[a] - 1));
    }
}

uint32_t WeldedTopology::cell_of(const Vec3& p) const {
    int32_t c[3];
    cell_coords(p, c);
    // x runs fastest: in a grid 4 wide and 3 high, cell (1, 2, 1) is 1 + 4 * (2 + 3 * 1) = 21.
    // nearest_vertex undoes this order.
    return uint32_t(c[0] + int64_t(grid_size[0]) * (c[1] + int64_t(grid_size[1]) * c[2]));
}

// Searches outwards in cube-shaped shells of cells around p's cell. Returns a weld number, not a
// scene vertex, or -1 when there is nothing to search.
int32_t WeldedTopology::nearest_vertex(const Vec3& p) const {
    if (welded_positions.empty() || cell_offsets.empty()) return -1;
    const uint32_t start = cell_of(p);
    const int64_t nx = grid_size[0], ny = grid_size[1], nz = grid_size[2];
    const int64_t cx = start % nx, cy = (start / nx) % ny, cz = start / (nx * ny);
    const int64_t R = std::max({nx, ny, nz});
    int32_t best = -1;
    float best_d = 0;
    for (int64_t s = 0; s <= R; ++s) {
        for (int64_t z = std::max<int64_t>(0, cz - s); z <= std::min(nz - 1, cz + s); ++z)
            for (int64_t y = std::max<int64_t>(0, cy - s); y <= std::min(ny - 1, cy + s); ++y)
                for (int64_t x = std::max<int64_t>(0, cx - s); x <= std::min(nx - 1, cx + s); ++x) {
                    if (std::max({std::llabs(x - cx), std::llabs(y - cy), std::llabs(z - cz)}) != s) continue;
                    const size_t c = size_t(x + nx * (y + ny * z));
                    for (uint32_t i = cell_offsets[c]; i < cell_offsets[c + 1]; ++i) {
                        const uint32_t w = cell_members[i];
                        const Vec3 d = sub(welded_positions[w], p);
                        const float dd = dot(d, d);
                        if (best < 0 || dd < best_d) {
                            best = int32_t(w);
                            best_d = dd;
                        }
                    }
                }
        // Cells beyond shell s are at least s cell sizes from p, so a hit within that distance
        // cannot be beaten. A hit 0.8 cells away in shell 0 still needs shell 1, as a neighbouring
        // cell may hold a closer vertex.
        if (best >= 0 && best_d <= float(s) * cell_size * float(s) * cell_size) break;
    }
    return best;
}

WeldedTopology build_welded_topology(const Scene& scene) {
    WeldedTopology t;
    const size_t n = scene.positions.size();
    if (n == 0) return t;
    const Bounds& b = scene.bounds;
    const float dx = b.max_x - b.min_x, dy = b.max_y - b.min_y, dz = b.max_z - b.min_z;
    const float diag = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float D = std::isfinite(diag) ? std::max(1e-9f, diag) : 1e-9f;
    // The weld step is a millionth of the diagonal, so coordinates inside the bounds give at most
    // about 1000000, which fits the 21 bits each axis gets in the key.
    const float inv = 1.0f / (D * 1e-6f);
    const Vec3 lo{b.min_x, b.min_y, b.min_z};

    struct Pair {
        uint64_t key;
        uint32_t vertex;
    };
    std::vector<Pair> pairs(n);
    const Vec3* pos = scene.positions.data();
    parallel_ranges(n, 32768, [&](uint64_t first, uint64_t end, uint64_t) {
        for (uint64_t i = first; i < end; ++i) {
            auto q = [&](float c, float o) {
                // Points weld by rounded step, not by distance: offsets of 0.4 and 0.6 steps
                // become 0 and 1 and stay apart.
                const float f = std::nearbyint((c - o) * inv);
                const int64_t v = std::isfinite(f) ? int64_t(std::clamp(f, -4.0e18f, 4.0e18f)) : 0;
                return uint64_t(v) & 0x1FFFFFu;
            };
            pairs[i] = {q(pos[i].x, lo.x) << 42 | q(pos[i].y, lo.y) << 21 | q(pos[i].z, lo.z), uint32_t(i)};
        }
    });
    // The vertex index breaks ties, so the order is fixed and the lowest vertex of a group gives
    // the group its position.
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& c) {
        return a.key != c.key ? a.key < c.key : a.vertex < c.vertex;
    });
    t.weld_of.resize(n);
    t.group_members.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (i == 0 || pairs[i].key != pairs[i - 1].key) {
            t.group_offsets.push_back(uint32_t(i));
            t.welded_positions.push_back(pos[pairs[i].vertex]);
        }
        t.weld_of[pairs[i].vertex] = uint32_t(t.welded_positions.size() - 1);
        t.group_members.push_back(pairs[i].vertex);
    }
    t.group_offsets.push_back(uint32_t(n));
    const size_t W = t.welded_positions.size();

    std::vector<std::pair<uint32_t, uint32_t>> edges;
    const size_t tris = scene.indices.size() / 3;
    edges.reserve(tris * 6);
    for (size_t tr = 0; tr < tris; ++tr) {
        uint32_t c[3];
        bool ok = true;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = scene.indices[3 * tr + k];
            if (v >= n) ok = false;
            c[k] = ok ? t.weld_of[v] : 0;
        }
        if (!ok) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = c[k], e = c[(k + 1) % 3];
            // Both ends may have welded into one vertex.
            if (a == e) continue;
            edges.push_back({a, e});
            edges.push_back({e, a});
        }
    }
    // Triangles sharing an edge add it more than once. Sorting by the first end also puts the
    // neighbours in the order the offsets describe.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    t.neighbour_offsets.assign(W + 1, 0);
    for (const auto& e : edges) ++t.neighbour_offsets[e.first + 1];
    for (size_t i = 0; i < W; ++i) t.neighbour_offsets[i + 1] += t.neighbour_offsets[i];
    t.neighbours.reserve(edges.size());
    for (const auto& e : edges) t.neighbours.push_back(e.second);

    const double vol = double(std::max(1e-6f, dx)) * double(std::max(1e-6f, dy)) * double(std::max(1e-6f, dz));
    // Aims at about 8 vertices per cell if they filled the box evenly: 1000 in a unit cube give a
    // side of 0.2 and, with the extra cell added below, 6 cells per axis. The lower limit holds an
    // axis to about 10000 cells.
    t.cell_size = std::max(D * 1e-4f, float(std::cbrt(vol * 8.0 / double(W))));
    t.grid_origin = lo;
    const float ext[3] = {dx, dy, dz};
    uint64_t cells = 1;
    for (int a = 0; a < 3; ++a) {
        const double c = std::ceil(double(ext[a]) / double(t.cell_size)) + 1;
        t.grid_size[a] = int32_t(std::clamp(c, 1.0, 1.0e6));
        cells *= uint64_t(t.grid_size[a]);
    }
    t.cell_offsets.assign(size_t(cells) + 1, 0);
    std::vector<uint32_t> cell(W);
    for (size_t w = 0; w < W; ++w) {
        cell[w] = t.cell_of(t.welded_positions[w]);
        ++t.cell_offsets[cell[w] + 1];
    }
    for (size_t c = 0; c < cells; ++c) t.cell_offsets[c + 1] += t.cell_offsets[c];
    t.cell_members.resize(W);
    // A copy, because filling advances the positions while cell_offsets must keep the starts.
    std::vector<uint32_t> fill(t.cell_offsets.begin(), t.cell_offsets.end() - 1);
    for (size_t w = 0; w < W; ++w) t.cell_members[fill[cell[w]]++] = uint32_t(w);

    const std::vector<int32_t> m = mirror_bone_map(scene.bones);
    t.bone_mirror.resize(scene.bones.size());
    Vec3 M{0, 0, 0}, S{0, 0, 0};
    uint32_t k = 0;
    for (size_t j = 0; j < scene.bones.size(); ++j) {
        t.bone_mirror[j] = j < m.size() && m[j] >= 0 ? m[j] : int32_t(j);
        // Only left bones add to the plane; the same pair seen from the right would add the
        // opposite difference and cancel it.
        if (j >= m.size() || m[j] < 0 || bone_name_side(scene.bones[j].name) <= 0) continue;
        const Vec3 p = bind_position(scene.bones[j]), q = bind_position(scene.bones[size_t(m[j])]);
        M = add(M, mul(add(p, q), 0.5f));
        S = add(S, sub(p, q));
        ++k;
    }
    const float sl = length(S);
    // A left bone at (0.2, 1, 0) with its partner at (-0.2, 1, 0) gives the point (0, 1, 0) and a
    // normal along +x, from right to left. Without such a pair no plane is set.
    if (k > 0 && sl > 0) {
        t.has_mirror_plane = true;
        t.mirror_point = mul(M, 1.0f / float(k));
        t.mirror_normal = normalize_or_z(S);
    }
    return t;
}

}  // namespace tarnwick
