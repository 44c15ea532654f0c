// Range clamps that a NaN cannot slip through: every comparison with a NaN
// is false, so a plain std::clamp would hand it on unchanged.
#pragma once

#include <cmath>

namespace tarnwick::dopus {

// v inside [lo, hi]; a NaN gives lo.
constexpr float clamp_real(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    if (!(v <= hi)) return hi;
    return v;
}

// v when finite, else the fallback.
inline float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace tarnwick::dopus
