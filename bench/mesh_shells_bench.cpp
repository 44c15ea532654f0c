// The rig comparison's shell count on a million vertices: a 1000 x 1000
// indexed sheet (about two million triangles, one shell) and the same kind
// of surface as loose facets, each triangle with three vertices of its own
// (333,334 triangles, as an STL file gives them), which the weld joins back
// into one shell. The limit is the user's wait: seconds, not minutes.
//
//   ./dev bench mesh_shells_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tarnwick/rig/skin/mesh_shells.h"

using namespace tarnwick;

namespace {

Vec3 sheet_point(int side, int r, int c) {
    const float x = float(c) / float(side - 1), y = float(r) / float(side - 1);
    return {x, y, 0.05f * std::sin(8 * x) * std::cos(8 * y)};
}

void finish(Scene& s, std::vector<Vec3> p, std::vector<uint32_t> idx) {
    s.bounds = Bounds{};
    for (const Vec3& v : p) {
        s.bounds.min_x = std::fmin(s.bounds.min_x, v.x), s.bounds.max_x = std::fmax(s.bounds.max_x, v.x);
        s.bounds.min_y = std::fmin(s.bounds.min_y, v.y), s.bounds.max_y = std::fmax(s.bounds.max_y, v.y);
        s.bounds.min_z = std::fmin(s.bounds.min_z, v.z), s.bounds.max_z = std::fmax(s.bounds.max_z, v.z);
    }
    s.positions = SharedVec<Vec3>(std::move(p));
    s.indices = SharedVec<uint32_t>(std::move(idx));
}

Scene indexed_sheet(int side) {
    Scene s;
    std::vector<Vec3> p;
    p.reserve(size_t(side) * size_t(side));
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) p.push_back(sheet_point(side, r, c));
    std::vector<uint32_t> idx;
    idx.reserve(size_t(side - 1) * size_t(side - 1) * 6);
    for (int r = 0; r + 1 < side; ++r)
        for (int c = 0; c + 1 < side; ++c) {
            const uint32_t a = uint32_t(r * side + c), w = uint32_t(side);
            idx.insert(idx.end(), {a, a + 1, a + w + 1, a, a + w + 1, a + w});
        }
    finish(s, std::move(p), std::move(idx));
    return s;
}

// Loose facets of a sheet, cut off once `triangles` are made.
Scene facet_soup(int side, size_t triangles) {
    Scene s;
    std::vector<Vec3> p;
    p.reserve(triangles * 3);
    for (int r = 0; r + 1 < side && p.size() < triangles * 3; ++r)
        for (int c = 0; c + 1 < side && p.size() < triangles * 3; ++c) {
            const Vec3 a = sheet_point(side, r, c), b = sheet_point(side, r, c + 1),
                       d = sheet_point(side, r + 1, c + 1), e = sheet_point(side, r + 1, c);
            p.insert(p.end(), {a, b, d});
            if (p.size() < triangles * 3) p.insert(p.end(), {a, d, e});
        }
    std::vector<uint32_t> idx(p.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint32_t(i);
    finish(s, std::move(p), std::move(idx));
    return s;
}

void indexed(benchmark::State& state) {
    const Scene s = indexed_sheet(1000);
    size_t shells = 0;
    for (auto _ : state) shells = mesh_shells(s).size();
    state.counters["vertices"] = double(s.positions.size());
    state.counters["shells"] = double(shells);
}
BENCHMARK(indexed)->Unit(benchmark::kMillisecond);

void facets(benchmark::State& state) {
    const Scene s = facet_soup(420, 333334);
    size_t shells = 0;
    for (auto _ : state) shells = mesh_shells(s).size();
    state.counters["vertices"] = double(s.positions.size());
    state.counters["shells"] = double(shells);
}
BENCHMARK(facets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
