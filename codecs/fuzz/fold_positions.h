// Keeps a fuzzed cloud small in space: the walk build's grid grows with the
// cloud's extent, and an input of random floats spans the whole float range.
#pragma once

#include <cmath>
#include <cstddef>

// Folds each finite coordinate into (-8, 8) (non-finite ones stay as they
// are, so the build still meets them).
inline void fold_positions(float* positions, size_t count) {
    for (size_t i = 0; i < 3 * count; ++i)
        if (std::isfinite(positions[i])) positions[i] = std::fmod(positions[i], 8.0f);
}
