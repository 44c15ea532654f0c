// Height of a scene's procedural landscape: a square patch whose height
// comes from a sampled height grid or from a stack of fractal noise layers.
// The noise is specified bit for bit (32-bit wrap-around hashing) so that
// every user of the same layers agrees on the heights.
#pragma once

#include <cstdint>
#include <cstring>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Height at local (x, z). The grid path (heights present with n >= 2, exactly
// n * n values, both sizes above 0) blends the grid bilinearly, points outside
// the patch taking the nearest edge; otherwise the first 64 shaping layers
// are blended in order (0 without layers). Non-finite coordinates read the
// grid at its nearest edge and give noise 0.
float landscape_height(const SceneLandscape& landscape, float x, float z);

// One layer's height at (x, z): fractal_noise * amplitude + bias, with the
// layer's scale, octaves, gain, lacunarity and optional domain warp.
float landscape_layer_height(const LandscapeLayer& layer, float x, float z);

// Fractal sum in [0, 1] of `octaves` gradient-noise octaves: kind 2 ridged,
// 3 billowed, anything else plain. 0 when octaves is 0.
float fractal_noise(uint32_t kind, float x, float z, uint32_t seed, int octaves, float gain,
                    float lacunarity);

// 2D gradient noise with a quintic fade, 0 at every lattice point (and for
// non-finite or enormous coordinates).
float gradient_noise(float x, float z, uint32_t seed);

// World-space bounds of the landscape sampled on a 33 x 33 grid and carried
// by its placement. Empty when the resolution is 0 or the landscape has
// neither layers nor a usable height grid.
Bounds landscape_bounds(const SceneLandscape& landscape);

// heights[row * n + column]; 0 outside the grid.
float landscape_grid_value(const LandscapeHeights& heights, uint32_t column, uint32_t row);

// True when the height grid is used instead of the layers.
bool landscape_uses_grid(const SceneLandscape& landscape);

// The twelve floats after a layer's seed word, p0 (scale) to p11, as the
// layers that do not shape the height (erosion, weathering, surfaces) read
// them: p0..p7 are scale..opacity, p8..p11 the last sixteen bytes.
inline float layer_param(const LandscapeLayer& layer, int i) {
    float v = 0;
    if (i >= 0 && i < 12) std::memcpy(&v, reinterpret_cast<const unsigned char*>(&layer) + 16 + 4 * i, 4);
    return v;
}
inline void set_layer_param(LandscapeLayer& layer, int i, float v) {
    if (i >= 0 && i < 12) std::memcpy(reinterpret_cast<unsigned char*>(&layer) + 16 + 4 * i, &v, 4);
}

}  // namespace tarnwick
