// What the viewer window's benchmarks share: a rippled grid surface of a
// chosen size and the best time of a few rounds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus::bench {

struct GridMesh {
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
};

// A square grid of about `triangles` triangles, two a cell. `place(x, y,
// ripple)` puts the point of column x and row y, ripple being a small height
// (0 to 0.16) that keeps neighbouring facets from all lying in one plane.
template <typename Place>
GridMesh rippled_grid(size_t triangles, Place place) {
    GridMesh g;
    const size_t side = size_t(std::max(2.0, std::sqrt(double(triangles) / 2.0))) + 1;
    g.positions.reserve(side * side);
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            g.positions.push_back(place(float(x), float(y), 0.01f * float((x * 7 + y * 13) % 17)));
    g.indices.reserve((side - 1) * (side - 1) * 6);
    for (size_t y = 0; y + 1 < side; ++y)
        for (size_t x = 0; x + 1 < side; ++x) {
            const uint32_t a = uint32_t(y * side + x), b = a + 1, c = a + uint32_t(side), d = c + 1;
            g.indices.insert(g.indices.end(), {a, b, d, a, d, c});
        }
    return g;
}

// The shortest of `rounds` runs of f, in milliseconds.
template <typename F>
double best_ms(int rounds, F f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace tarnwick::dopus::bench
