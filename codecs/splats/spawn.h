// Where a first-person visitor can stand in a decoded splat scene.
#pragma once

#include <cstdint>

#include "tarnwick/codecs/splats/abi.h"

namespace tarnwick::codecs {

// The 1st and 99th percentiles per axis of at most about 65,536 sampled
// positions (non-finite ones left out); false when none is finite.
bool core_bounds(const float* positions, int64_t n, float lo[3], float hi[3]);

// A standing eye point and a look-at point; false when the scene has no
// floor to stand on (or is too small to walk in).
bool splat_spawn(const SplatCloud& cloud, float eye[3], float target[3]);

}  // namespace tarnwick::codecs
