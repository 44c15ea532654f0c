#include "viewer_window/tasks/print_passes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "tarnwick/import/scene_merge.h"
#include "viewer_window/tasks/parallel_loops.h"

namespace tarnwick::dopus {
namespace {

struct Box {
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
};

Box combine(const Box& a, const Box& b) {
    Box r;
    for (int i = 0; i < 3; ++i) {
        r.lo[i] = std::min(a.lo[i], b.lo[i]);
        r.hi[i] = std::max(a.hi[i], b.hi[i]);
    }
    return r;
}

Box point_box(const Vec3& p) {
    Box b;
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
        if (std::isfinite(v[i])) b.lo[i] = b.hi[i] = v[i];
    return b;
}

uint64_t quantise(double p, double lo, double scale) {
    const double q = std::nearbyint((p - lo) * scale);
    if (!(q > 0)) return 0;  // also NaN
    return q >= 2097151.0 ? 2097151u : uint64_t(q);
}

bool triangle_in_range(std::span<const uint32_t> indices, size_t t, size_t vertices) {
    return indices[3 * t] < vertices && indices[3 * t + 1] < vertices && indices[3 * t + 2] < vertices;
}

}  // namespace

void place_parts(std::span<Vec3> positions, std::span<const PrintPart> parts) {
    for (const PrintPart& part : parts) {
        if (uint64_t(part.first_vertex) + part.vertex_count > positions.size()) continue;
        const Mat4 m = part.matrix;
        parallel_for_each(positions.subspan(part.first_vertex, part.vertex_count),
                          [&m](Vec3& p) { p = transform_point(m, p); });
    }
}

std::vector<uint64_t> weld_keys(std::span<const Vec3> positions) {
    const Box box = parallel_transform_reduce(positions.size(), Box{}, combine,
                                              [&](size_t i) { return point_box(positions[i]); });
    double largest = 0;
    for (int i = 0; i < 3; ++i)
        if (box.hi[i] >= box.lo[i]) largest = std::max(largest, box.hi[i] - box.lo[i]);
    const double scale = largest > 0 ? double(1u << 20) / largest : 0.0;
    std::vector<uint64_t> keys(positions.size());
    parallel_transform(std::span(keys), [&](size_t i) {
        const Vec3& p = positions[i];
        const uint64_t x = quantise(p.x, std::isfinite(box.lo[0]) ? box.lo[0] : 0, scale);
        const uint64_t y = quantise(p.y, std::isfinite(box.lo[1]) ? box.lo[1] : 0, scale);
        const uint64_t z = quantise(p.z, std::isfinite(box.lo[2]) ? box.lo[2] : 0, scale);
        return z << 42 | y << 21 | x;
    });
    return keys;
}

std::vector<uint32_t> weld_vertices(std::span<const Vec3> positions, uint32_t* count) {
    const size_t n = positions.size();
    const std::vector<uint64_t> keys = weld_keys(positions);
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    parallel_sort(std::span(order), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    std::vector<uint32_t> runs(n);
    parallel_transform(std::span(runs), [&](size_t i) {
        return uint32_t(i > 0 && keys[order[i - 1]] != keys[order[i]] ? 1 : 0);
    });
    parallel_inclusive_scan(std::span(runs));
    std::vector<uint32_t> welded(n);
    parallel_for_index(n, [&](size_t i) { welded[order[i]] = runs[i]; });
    if (count) *count = n ? runs[n - 1] + 1 : 0;
    return welded;
}

std::vector<uint64_t> triangle_edge_keys(std::span<const uint32_t> indices, std::span<const uint32_t> welded) {
    const size_t triangles = indices.size() / 3;
    std::vector<uint64_t> keys(triangles * 3, kNoEdge);
    parallel_for_index(triangles, [&](size_t t) {
        if (!triangle_in_range(indices, t, welded.size())) return;
        for (int e = 0; e < 3; ++e) {
            const uint32_t a = welded[indices[3 * t + size_t(e)]];
            const uint32_t b = welded[indices[3 * t + size_t((e + 1) % 3)]];
            if (a == b) continue;
            keys[3 * t + size_t(e)] = uint64_t(std::min(a, b)) << 32 | std::max(a, b);
        }
    });
    return keys;
}

EdgeCounts count_edges(std::span<const uint64_t> keys) {
    return parallel_transform_reduce(keys.size(), EdgeCounts{}, std::plus<EdgeCounts>(), [&](size_t i) {
        const uint64_t k = keys[i];
        if (k == kNoEdge || (i > 0 && keys[i - 1] == k)) return EdgeCounts{};
        size_t run = 1;
        while (i + run < keys.size() && keys[i + run] == k) ++run;
        return EdgeCounts{run == 1 ? 1u : 0u, run > 2 ? 1u : 0u};
    });
}

EdgeCounts mesh_edge_counts(std::span<const Vec3> positions, std::span<const uint32_t> indices) {
    const std::vector<uint32_t> welded = weld_vertices(positions);
    std::vector<uint64_t> keys = triangle_edge_keys(indices, welded);
    parallel_sort(std::span(keys));
    return count_edges(keys);
}

double enclosed_volume(std::span<const Vec3> positions, std::span<const uint32_t> indices) {
    const size_t triangles = indices.size() / 3;
    const double sum = parallel_transform_reduce(triangles, 0.0, std::plus<double>(), [&](size_t t) {
        if (!triangle_in_range(indices, t, positions.size())) return 0.0;
        const Vec3& a = positions[indices[3 * t]];
        const Vec3& b = positions[indices[3 * t + 1]];
        const Vec3& c = positions[indices[3 * t + 2]];
        const double cx = double(b.y) * c.z - double(b.z) * c.y;
        const double cy = double(b.z) * c.x - double(b.x) * c.z;
        const double cz = double(b.x) * c.y - double(b.y) * c.x;
        return a.x * cx + a.y * cy + a.z * cz;
    });
    return std::abs(sum) / 6.0;
}

double extent_along(std::span<const Vec3> positions, const PrintDirection& d) {
    return parallel_transform_reduce(
        positions.size(), -std::numeric_limits<double>::infinity(), [](double a, double b) { return std::max(a, b); },
        [&](size_t i) { return d.x * positions[i].x + d.y * positions[i].y + d.z * positions[i].z; });
}

double resting_area(std::span<const Vec3> positions, std::span<const uint32_t> indices,
                    std::span<const uint32_t> groups, uint32_t wanted, const PrintDirection& n, double offset,
                    double margin) {
    const size_t triangles = indices.size() / 3;
    return parallel_transform_reduce(triangles, 0.0, std::plus<double>(), [&](size_t t) {
        if (!groups.empty() && (t >= groups.size() || groups[t] != wanted)) return 0.0;
        if (!triangle_in_range(indices, t, positions.size())) return 0.0;
        const Vec3& a = positions[indices[3 * t]];
        const Vec3& b = positions[indices[3 * t + 1]];
        const Vec3& c = positions[indices[3 * t + 2]];
        if (n.x * a.x + n.y * a.y + n.z * a.z < offset - margin) return 0.0;
        const double ux = double(b.x) - a.x, uy = double(b.y) - a.y, uz = double(b.z) - a.z;
        const double vx = double(c.x) - a.x, vy = double(c.y) - a.y, vz = double(c.z) - a.z;
        const double cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
        return 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
    });
}

const PrintReductions& pool_print_reductions() {
    static const PrintReductions reductions{
        [](std::span<const uint64_t> keys) {
            const EdgeCounts c = count_edges(keys);
            return PrintEdgeRuns{c.open, c.shared};
        },
        &enclosed_volume, &extent_along, &resting_area};
    return reductions;
}

}  // namespace tarnwick::dopus
