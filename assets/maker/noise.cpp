/*
 * Makes repeatable noise from an integer hash, with nothing stored but a constant table of
 * gradient directions. Lattice coordinates are wrapped to the period before they are hashed, which
 * is what makes opposite edges agree. Gradient noise blends the pulls of a cell's four corners,
 * and the octave sum calls it with doubling cell counts. The cell pattern draws its jittered
 * points from the same hash and searches the 3 x 3 cells around the sample.
 */
#include "noise.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::assets {

namespace {

int32_t wrap(int32_t i, int32_t period) {
    // The remainder takes the sign of i, so with period 8 an i of -1 gives -1 and is lifted to 7.
    // The period must be positive.
    const int32_t m = i % period;
    return m < 0 ? m + period : m;
}

float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// Sixteen gradient directions around the circle.
struct Directions {
    float x[16], y[16];
    Directions() {
        for (int i = 0; i < 16; ++i) {
            x[i] = std::cos(float(i) * 0.39269908f);
            y[i] = std::sin(float(i) * 0.39269908f);
        }
    }
};
const Directions directions;

float corner(int32_t x, int32_t y, uint32_t seed, float dx, float dy) {
    // The top four bits give an index of 0 to 15.
    const uint32_t i = hash3(x, y, seed) >> 28;
    return directions.x[i] * dx + directions.y[i] * dy;
}

}  // namespace

uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Dropping 8 bits leaves 24, which a float holds exactly, so the result cannot round up to 1.
float hash01(int32_t x, int32_t y, uint32_t seed) { return float(hash3(x, y, seed) >> 8) * (1.0f / 16777216.0f); }

float gradient_noise(float u, float v, int32_t cells_u, int32_t cells_v, uint32_t seed) {
    const float x = u * float(cells_u), y = v * float(cells_v);
    const float fx = std::floor(x), fy = std::floor(y);
    // Only the lattice index wraps; dx and dy use the unwrapped floor. At u = 1 with 8 cells, x =
    // 8 wraps to corner 0 with dx = 0, the same as u = 0.
    const int32_t x0 = wrap(int32_t(fx), cells_u), y0 = wrap(int32_t(fy), cells_v);
    const int32_t x1 = wrap(x0 + 1, cells_u), y1 = wrap(y0 + 1, cells_v);
    const float dx = x - fx, dy = y - fy;
    const float a = corner(x0, y0, seed, dx, dy), b = corner(x1, y0, seed, dx - 1, dy);
    const float c = corner(x0, y1, seed, dx, dy - 1), d = corner(x1, y1, seed, dx - 1, dy - 1);
    const float sx = fade(dx), sy = fade(dy);
    // Gradient noise peaks near 0.7 in two dimensions; scaled to about -1..1.
    return 1.41f * mix(mix(a, b, sx), mix(c, d, sx), sy);
}

float fbm(float u, float v, int32_t cells_u, int32_t cells_v, int octaves, uint32_t seed, float gain) {
    float sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * gradient_noise(u, v, cells_u, cells_v, seed + uint32_t(o) * 1013u);
        total += weight;
        weight *= gain;
        // Whole doublings keep each octave periodic.
        cells_u *= 2;
        cells_v *= 2;
    }
    // Dividing by the summed weights, 1.75 for three octaves at gain 0.5, keeps the range of one
    // octave. At least one octave is needed.
    return sum / total;
}

Voronoi voronoi(float u, float v, int32_t cells, uint32_t seed, float jitter) {
    const float x = u * float(cells), y = v * float(cells);
    const int32_t cx = int32_t(std::floor(x)), cy = int32_t(std::floor(y));
    Voronoi out;
    out.f1 = out.f2 = 1e9f;
    for (int32_t j = -1; j <= 1; ++j)
        for (int32_t i = -1; i <= 1; ++i) {
            const int32_t gx = wrap(cx + i, cells), gy = wrap(cy + j, cells);
            // The hash takes the wrapped cell but the position the unwrapped one: with 8 cells,
            // cell -1 borrows the jitter of cell 7 yet lies left of 0, so distances stay right
            // across the seam.
            const float px = float(cx + i) + 0.5f + jitter * (hash01(gx, gy, seed) - 0.5f);
            const float py = float(cy + j) + 0.5f + jitter * (hash01(gx, gy, seed + 7u) - 0.5f);
            const float d = std::hypot(px - x, py - y);
            if (d < out.f1) {
                out.f2 = out.f1;
                out.f1 = d;
                out.cell_x = gx;
                out.cell_y = gy;
            } else if (d < out.f2) {
                out.f2 = d;
            }
        }
    return out;
}

float smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace tarnwick::assets
