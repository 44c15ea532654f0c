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
// are, so the build still meets them), then lays an opaque floor three metres
// wide a little above the highest finite position, under the
// first splat's x and z, and returns the eye that stands on it.
inline std::array<float, 3> fold_and_lay_floor(WalkCloud& c) {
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
    // Five by five overlapping discs: one lone disc would be pruned as noise,
    // and a floor 2.8 m across keeps the walk at its full body scale.
    for (int i = -2; i <= 2; ++i)
        for (int k = -2; k <= 2; ++k) {
            c.positions.insert(c.positions.end(), {x + 0.7f * float(i), y, z + 0.7f * float(k)});
            c.rotations.insert(c.rotations.end(), {0, 0, 0, 1});
            c.scales.insert(c.scales.end(), {0.4f, 0.005f, 0.4f});
            c.opacities.push_back(1);
        }
    return {x, y + 1.62f, z};
}
