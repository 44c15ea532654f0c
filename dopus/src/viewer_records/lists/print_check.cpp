/*
 * Measures a model for printing in one pass of steps: vertices go to world space, are welded on a
 * grid, and give edge keys whose sorted runs tell open from shared edges. Volume, edge runs and
 * projections come from the reductions passed in, while faces are binned by normal here. The bins
 * then offer a few candidate directions, and the one with the largest area resting on the bed is
 * kept. Each large temporary list of the weld and the edges is released once it is used up.
 */
#include "tarnwick/viewer_records/lists/print_check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <new>
#include <numeric>
#include <span>
#include <vector>

#include "tarnwick/base/log.h"
#include "viewer_records/lists/print_check_keys.h"

namespace tarnwick::dopus {
namespace {

constexpr uint64_t kMostTriangles = 50'000'000;
// Keeps vertex numbers and welded ids within 32 bits, as the edge keys pack two of them into 64.
constexpr uint64_t kMostVertices = 4'294'967'295ull;
constexpr int kBinsPerSide = kPrintBinsPerSide;
constexpr size_t kBins = kPrintBins;

// The matrix is stored by columns, with the translation in 12 to 14; the bottom row is not used.
Vec3 moved(const Mat4& m, const Vec3& p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
            m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

struct Dvec {
    double x = 0, y = 0, z = 0;
};

Dvec to_d(const Vec3& v) { return {v.x, v.y, v.z}; }
Dvec minus(const Dvec& a, const Dvec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Dvec cross(const Dvec& a, const Dvec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Dvec& a, const Dvec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Dvec& a) { return std::sqrt(dot(a, a)); }

// The cell of a unit normal on a 64 x 64 octahedral square.
size_t normal_bin(const Dvec& n) {
    const double s = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
    double u = n.x / s, w = n.y / s;
    // The lower half is folded over the square's edges into its corners. With 64 cells a side, (0,
    // 0, 1) lands in the middle at bin 32 x 64 + 32 = 2080, and (0, 0, -1) in the last corner at
    // 4095.
    if (n.z < 0) {
        const double fu = (1 - std::fabs(w)) * (u >= 0 ? 1 : -1);
        const double fw = (1 - std::fabs(u)) * (w >= 0 ? 1 : -1);
        u = fu, w = fw;
    }
    // A coordinate of exactly 1 would give cell 64, so the clamp brings it back to 63.
    const auto cell = [](double v) { return std::clamp(int((v * 0.5 + 0.5) * kBinsPerSide), 0, kBinsPerSide - 1); };
    return size_t(cell(w)) * kBinsPerSide + size_t(cell(u));
}

}  // namespace

// Workers may share one PrintBinWork: each takes every workers-th triangle (worker 1 of 4 takes 1,
// 5, 9) and adds into its own block of kBins sums, so no two write the same element. The sums are
// added to, not reset, so they must start at zero.
void print_check_bins(uint32_t worker, const PrintBinWork& work) {
    const uint64_t v = work.positions.size();
    const uint64_t t = std::min<uint64_t>(work.indices.size() / 3, work.bin_of.size());
    const uint32_t workers = std::max<uint32_t>(work.workers, 1);
    if (worker >= workers || work.sums.size() < size_t(workers) * kBins) return;
    PrintBinSum* sums = work.sums.data() + size_t(worker) * kBins;
    for (uint64_t k = worker; k < t; k += workers) {
        work.bin_of[size_t(k)] = print_no_bin;
        const uint32_t i0 = work.indices[3 * k], i1 = work.indices[3 * k + 1], i2 = work.indices[3 * k + 2];
        if (i0 >= v || i1 >= v || i2 >= v) continue;
        const Dvec a = to_d(work.positions[i0]), b = to_d(work.positions[i1]), c = to_d(work.positions[i2]);
        const Dvec n = cross(minus(b, a), minus(c, a));
        const double len = norm(n);
        // A face without area has no direction to bin, and an overflowed or NaN length would spoil
        // the whole bin's sums. Such faces keep print_no_bin.
        if (!(len > 0) || !std::isfinite(len)) continue;
        const size_t bin = normal_bin({n.x / len, n.y / len, n.z / len});
        // The cross product is twice the face's area long, so halving it gives the area and a
        // normal weighted by it.
        sums[bin].area += len / 2;
        sums[bin].normal[0] += n.x / 2, sums[bin].normal[1] += n.y / 2, sums[bin].normal[2] += n.z / 2;
        work.bin_of[size_t(k)] = uint32_t(bin);
    }
}

PrintCheck measure_print(const Scene& scene, const PrintReductions& reductions) {
    const auto started = std::chrono::steady_clock::now();
    const uint64_t t = scene.indices.size() / 3, v = scene.positions.size();
    if (t == 0 || v == 0 || !scene.bounds.valid() || v > kMostVertices || t > kMostTriangles) return {};

    // The positions in world space.
    std::vector<Vec3> p(scene.positions.begin(), scene.positions.end());
    for (const SceneNode& node : scene.nodes) {
        const uint64_t first = node.first_vertex, end = first + node.vertex_count;
        // A range running past the vertices is skipped whole; its vertices keep their
        // untransformed positions, as do those in no node's range.
        if (end > v) continue;
        // Reads the scene's own position, not p, so where two nodes' ranges overlap the later
        // matrix replaces the earlier instead of adding to it.
        for (uint64_t i = first; i < end; ++i) p[i] = moved(node.pending_transform, scene.positions[i]);
    }
    // The grid spans the positions as measured (the nodes' matrices may
    // carry them past the scene's own box).
    float lo[3] = {p[0].x, p[0].y, p[0].z}, hi[3] = {p[0].x, p[0].y, p[0].z};
    for (const Vec3& q : p) {
        const float c[3] = {q.x, q.y, q.z};
        for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
    }
    double h = 0;
    for (int a = 0; a < 3; ++a) h = std::max(h, double(hi[a]) - double(lo[a]));
    h = std::max(h, 1e-30);
    // The longest side is 2^20 steps: on a model 100 units long, a cell is about 0.0001 units
    // wide.
    const double scale = print_grid_scale(lo, hi);

    // Weld: a vertex's id is the number of distinct cells before its own.
    std::vector<uint64_t> keys(v);
    for (uint64_t i = 0; i < v; ++i) {
        const float c[3] = {p[i].x, p[i].y, p[i].z};
        keys[i] = print_grid_key(c, lo, scale);
    }
    std::vector<uint32_t> order(v);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<uint32_t> welded(v);
    uint32_t id = 0;
    for (uint64_t k = 0; k < v; ++k) {
        // Sorted keys 5, 5, 9 give the ids 0, 0, 1. Equal keys may sort in any order, since they
        // get the same id.
        if (k > 0 && keys[order[k]] != keys[order[k - 1]]) ++id;
        welded[order[k]] = id;
    }
    keys = {};
    order = {};

    // Edges by their welded ends; an index out of range stands for id 0.
    const auto welded_of = [&](uint32_t index) { return index < v ? welded[index] : 0u; };
    std::vector<uint64_t> edges;
    edges.reserve(size_t(t) * 3);
    for (uint64_t k = 0; k < t; ++k) {
        const uint32_t a = welded_of(scene.indices[3 * k]), b = welded_of(scene.indices[3 * k + 1]),
                       c = welded_of(scene.indices[3 * k + 2]);
        edges.push_back(print_edge_key(a, b));
        edges.push_back(print_edge_key(b, c));
        edges.push_back(print_edge_key(c, a));
    }
    // Both directions of an edge give one key, so sorting puts all uses of an edge side by side,
    // which the run count depends on. Edges whose ends welded together sort last.
    std::sort(edges.begin(), edges.end());
    PrintCheck check;
    const PrintEdgeRuns runs = reductions.edge_runs(edges);
    check.open_edges = runs.open;
    check.shared_edges = runs.shared;
    edges = {};

    const std::span<const uint32_t> indices(scene.indices.data(), scene.indices.size());
    const double volume = reductions.volume(p, indices);

    // The faces' areas by the direction of their normals.
    std::vector<uint32_t> bin_of(size_t(t), print_no_bin);
    std::vector<PrintBinSum> sums(kBins);
    // A single worker, so the sums hold one block and need no adding up across workers.
    const PrintBinWork work{indices, p, 1, bin_of, sums};
    print_check_bins(0, work);
    std::vector<double> area(kBins, 0.0);
    std::vector<Dvec> normal_sum(kBins);
    for (size_t bin = 0; bin < kBins; ++bin) {
        area[bin] = sums[bin].area;
        normal_sum[bin] = {sums[bin].normal[0], sums[bin].normal[1], sums[bin].normal[2]};
    }

    // The direction whose faces touch the bed over the largest area: of the
    // twelve heaviest directions, the faces lying within 1/1000 of the
    // model's size of its far side along it.
    double best = 0;
    for (const size_t bin : heaviest_buckets(area)) {
        // Only the bin's own faces can rest on the bed, so a bin no heavier than the best area so
        // far cannot win and its passes over the model are skipped.
        if (!(area[bin] > best)) continue;
        const double r = norm(normal_sum[bin]);
        if (!(r > 0)) continue;
        // The area-weighted mean of the bin's normals, so large faces set the direction more than
        // the bin's centre does.
        const Dvec d{normal_sum[bin].x / r, normal_sum[bin].y / r, normal_sum[bin].z / r};
        const PrintDirection along{d.x, d.y, d.z};
        const double top = reductions.highest_projection(p, along);
        const double resting = reductions.flat_area(p, indices, bin_of, uint32_t(bin), along, top, 0.001 * h);
        if (resting > best) {
            best = resting;
            check.lay_flat_found = true;
            check.lay_flat_direction = {float(d.x), float(d.y), float(d.z)};
        }
    }
    check.measured = true;
    check.volume = volume;
    check.triangles = t;
    check.lay_flat_area = best;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    TW_INFO("print check: {} triangles, {} open and {} shared edges, volume {:.6g}, {:.1f} ms", t, check.open_edges,
            check.shared_edges, check.volume, ms);
    return check;
}

// Other exceptions than std::bad_alloc pass through to the caller.
PrintCheck measure_print_guarded(const Scene& scene, const PrintReductions& reductions) {
    try {
        return measure_print(scene, reductions);
    } catch (const std::bad_alloc&) {
        TW_WARN("print: the model is too large to measure here");
        return {};
    }
}

}  // namespace tarnwick::dopus
