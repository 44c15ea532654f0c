// Periodic noise for pictures that tile: every function here repeats over
// the unit square of (u, v), so a floor picture joins its copies without a
// seam. Lattice periods are whole numbers of cells across the picture.
#pragma once

#include <cstdint>

namespace tarnwick::assets {

// A well-mixed 32-bit hash of two lattice coordinates and a seed.
uint32_t hash3(int32_t x, int32_t y, uint32_t seed);
// The hash as a float in [0, 1).
float hash01(int32_t x, int32_t y, uint32_t seed);

// Gradient noise of about -1..1 over `cells_u` by `cells_v` cells across
// the unit square (unequal counts stretch it, as wood grain is).
float gradient_noise(float u, float v, int32_t cells_u, int32_t cells_v, uint32_t seed);
// Octaves of gradient noise, each twice the cells of the last at `gain` of
// its weight; about -1..1.
float fbm(float u, float v, int32_t cells_u, int32_t cells_v, int octaves, uint32_t seed, float gain = 0.5f);
inline float fbm(float u, float v, int32_t cells, int octaves, uint32_t seed, float gain = 0.5f) {
    return fbm(u, v, cells, cells, octaves, seed, gain);
}

// The nearest and second-nearest jittered cell points of a periodic
// Voronoi pattern of `cells` cells a side; distances in cell widths.
struct Voronoi {
    float f1 = 0, f2 = 0;
    int32_t cell_x = 0, cell_y = 0;  // the nearest point's cell (wrapped)
};
Voronoi voronoi(float u, float v, int32_t cells, uint32_t seed, float jitter = 0.9f);

float smoothstep(float a, float b, float x);
float mix(float a, float b, float t);

}  // namespace tarnwick::assets
