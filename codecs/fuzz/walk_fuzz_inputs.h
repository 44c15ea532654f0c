// Keeps a fuzzed walk cheap: the walk build's grid grows with the cloud's
// extent (an input of random floats spans the whole float range), and a
// walker started with no ground under it searches a wide ring of columns.
// The wide grids and the search have tests of their own.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

// The cloud's arrays as the walk reads them, a splat a row.
struct WalkCloud {
    std::vector<float> positions, rotations, scales, opacities;  // 3, 4, 3, 1 a splat
    size_t count() const { return opacities.size(); }
};

// Folds each finite coordinate into (-8, 8) (non-finite ones stay as they
// are, so the build still meets them), then lays an opaque floor 1.6 m
// wide a little above the highest finite position, under the first splat's
// x and z, and returns the eye that stands on it. Without `floor` the
// discs are left out (the markers stay): the walker starts over whatever
// the input holds.
inline std::array<float, 3> fold_and_lay_floor(WalkCloud& c, bool floor = true) {
    float top = -8;
    for (size_t i = 0; i < c.positions.size(); ++i) {
        float& v = c.positions[i];
        if (!std::isfinite(v)) continue;
        v = std::fmod(v, 8.0f);
        if (i % 3 == 1) top = std::max(top, v);
    }
    const float x = std::isfinite(c.positions[0]) ? c.positions[0] : 0;
    const float z = std::isfinite(c.positions[2]) ? c.positions[2] : 0;
    const float y = top + 0.5f;
    // Three by three overlapping discs, 1.6 m across: few bricks, so an
    // input is cheap. A disc's radius is binned at most 4 cells (0.448 m at
    // the full body scale), sampled a cell apart: at 0.45 m every disc is a
    // dense patch, so the floor is solid wherever the grid's cells fall (a
    // smaller disc is binned as a sparse cross of samples, which the build
    // may prune away, leaving no ground under the walker). Two clear
    // markers 3 m apart (too faint to be binned) keep the extent that gives
    // the walk its full body scale.
    for (int i = -1; i <= 1 && floor; ++i)
        for (int k = -1; k <= 1; ++k) {
            c.positions.insert(c.positions.end(), {x + 0.35f * float(i), y, z + 0.35f * float(k)});
            c.rotations.insert(c.rotations.end(), {0, 0, 0, 1});
            c.scales.insert(c.scales.end(), {0.45f, 0.005f, 0.45f});
            c.opacities.push_back(1);
        }
    for (float side : {-1.5f, 1.5f}) {
        c.positions.insert(c.positions.end(), {x + side, y, z + side});
        c.rotations.insert(c.rotations.end(), {0, 0, 0, 1});
        c.scales.insert(c.scales.end(), {0.01f, 0.01f, 0.01f});
        c.opacities.push_back(0);
    }
    return {x, y + 1.62f, z};
}
