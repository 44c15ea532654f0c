/*
 * Computes ground heights, either by interpolating a stored grid or by stacking layers of fractal
 * noise. A usable grid takes precedence and the layers are then not read. Otherwise each layer's
 * noise is built from octaves of gradient noise, scaled and biased, and blended into the running
 * height in list order. The results depend only on the arguments, so the same seed and point give
 * the same height. Limits are applied with fmin and fmax so that not-a-number parameters fall back
 * to a bound.
 */
#include "tarnwick/scene/landscape.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"

namespace tarnwick {

namespace {

constexpr size_t kMaxLayers = 64;

// clamp that sends NaN to the lower limit.
float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// Mixes a lattice corner and the seed into well-spread bits; corner_gradient uses the lowest
// three. Unsigned arithmetic wraps by definition, so the result is the same on every platform.
uint32_t corner_hash(uint32_t i, uint32_t k, uint32_t seed) {
    uint32_t h = (k * 0xD8163841u) ^ (seed * 0xCB1AB31Fu) ^ (i * 0x8DA6B343u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// The dot product of the corner's offset with one of eight unit directions, 45 degrees apart.
float corner_gradient(uint32_t h, float dx, float dz) {
    switch (h & 7) {
        case 0: return dx;
        case 1: return -dx;
        case 2: return dz;
        case 3: return -dz;
        case 4: return (dx + dz) * 0.70710677f;
        case 5: return (dx - dz) * 0.70710677f;
        case 6: return (dz - dx) * 0.70710677f;
        default: return (-dx - dz) * 0.70710677f;
    }
}

// Its slope is zero at 0 and 1, so neighbouring cells join without a crease.
float fade(float t) { return ((6 * t - 15) * t + 10) * t * t * t; }
float lerpf(float a, float b, float t) { return a + (b - a) * t; }

// Layers of these kinds add nothing to the height.
bool skipped_kind(uint32_t kind) { return kind == 10 || kind == 11 || kind == 20; }

}  // namespace

float gradient_noise(float x, float z, uint32_t seed) {
    // Beyond 2^62 the integer lattice cannot be formed; such points (and NaN
    // or infinite ones) read as a lattice point, where the noise is 0.
    if (!(std::fabs(x) < 4.6e18f) || !(std::fabs(z) < 4.6e18f)) return 0;
    const float flx = std::floor(x), flz = std::floor(z);
    // Going through a signed 64-bit integer makes negative cells wrap: cell -1 becomes 4294967295,
    // and adding 1 gives 0, which is its right-hand neighbour.
    const uint32_t ix = static_cast<uint32_t>(static_cast<int64_t>(flx));
    const uint32_t iz = static_cast<uint32_t>(static_cast<int64_t>(flz));
    const float fx = x - flx, fz = z - flz;
    const float c00 = corner_gradient(corner_hash(ix, iz, seed), fx, fz);
    const float c10 = corner_gradient(corner_hash(ix + 1, iz, seed), fx - 1, fz);
    const float c01 = corner_gradient(corner_hash(ix, iz + 1, seed), fx, fz - 1);
    const float c11 = corner_gradient(corner_hash(ix + 1, iz + 1, seed), fx - 1, fz - 1);
    const float u = fade(fx), v = fade(fz);
    // Unit gradients reach at most about 0.707 in the middle of a cell; the factor stretches this
    // to about 1.
    return lerpf(lerpf(c00, c10, u), lerpf(c01, c11, u), v) * 1.4142135f;
}

float fractal_noise(uint32_t kind, float x, float z, uint32_t seed, int octaves, float gain,
                    float lacunarity) {
    float a = 1, f = 1, w = 1, sum = 0, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        // A different seed for each octave keeps their patterns from lining up at the origin.
        const float n = gradient_noise(f * x, f * z, seed + static_cast<uint32_t>(i) * 0x68E31DA4u);
        float contribution;
        if (kind == 3) {
            contribution = std::fmin(std::fabs(n), 1.0f);
        } else if (kind == 2) {
            const float one_minus = 1 - std::fmin(std::fabs(n), 1.0f);
            // Ridges peak where the noise crosses zero. The weight w passes on to the next octave,
            // so fine detail gathers on the ridges: n = 0.8 gives r = 0.04 and dims the next
            // octave to 0.08.
            const float r = one_minus * one_minus * w;
            contribution = r;
            w = clampf(2 * r, 0, 1);
        } else {
            contribution = clampf(n, -1, 1) * 0.5f + 0.5f;
        }
        sum += contribution * a;
        norm += a;
        a *= gain;
        f *= lacunarity;
    }
    // Dividing by the summed amplitudes keeps the result within 0 to 1 for a gain that is not
    // negative. No octaves give 0.
    return norm > 0 ? sum / norm : 0;
}

float landscape_layer_height(const LandscapeLayer& layer, float x, float z) {
    const float s = std::fmax(layer.scale, 1e-6f);
    // fmax/fmin keep NaN octaves, gain and lacunarity at their lower limits
    // so nothing non-finite reaches the integer conversion.
    const int octaves = static_cast<int>(std::fmin(std::fmax(layer.octaves, 1.0f), 12.0f));
    const float gain = clampf(layer.gain, 0, 1);
    const float lacunarity = clampf(layer.lacunarity, 1, 4);
    // Folds both halves of the 64-bit seed into one; a seed below 2^32 stays as it is.
    const uint32_t key = static_cast<uint32_t>(layer.seed) ^
                         (static_cast<uint32_t>(layer.seed >> 32) * 0x9E3779B9u);
    float px = x / s, pz = z / s;
    if (layer.warp != 0) {
        const int wo = std::min(octaves, 4);
        // Both offsets are sampled before either coordinate changes. The warp is counted in units
        // of the layer's scale, since px and pz are already divided by it.
        const float w1 = fractal_noise(1, px + 1.3f, pz + 5.2f, key ^ 0x5A5A5A5Au, wo, 0.5f, 2);
        const float w2 = fractal_noise(1, px + 5.2f, pz + 1.3f, key ^ 0xA5A5A5A5u, wo, 0.5f, 2);
        pz = pz + (2 * w1 - 1) * layer.warp;
        px = px + (2 * w2 - 1) * layer.warp;
    }
    return fractal_noise(layer.kind, px, pz, key, octaves, gain, lacunarity) * layer.amplitude +
           layer.bias;
}

float landscape_grid_value(const LandscapeHeights& heights, uint32_t column, uint32_t row) {
    const uint64_t i = uint64_t(row) * heights.n + column;
    return i < heights.values.size() ? heights.values[i] : 0.0f;
}

// Everything the interpolation relies on is checked here: at least one cell, a full square of
// values, and sizes that can be divided by.
bool landscape_uses_grid(const SceneLandscape& l) {
    const LandscapeHeights* h = l.heights.get();
    return h && h->n >= 2 && uint64_t(h->n) * h->n == h->values.size() && l.size_x > 0 &&
           l.size_z > 0;
}

float landscape_height(const SceneLandscape& l, float x, float z) {
    if (landscape_uses_grid(l)) {
        const LandscapeHeights& g = *l.heights;
        const uint32_t n = g.n;
        // NaN coordinates clamp to the grid's first edge.
        const float u = clampf(x / l.size_x + 0.5f, 0, 1);
        const float v = clampf(z / l.size_z + 0.5f, 0, 1);
        const float fx = u * float(n - 1), fz = v * float(n - 1);
        // The last cell also serves the far edge: with n = 5 and u = 1, fx is 4, i is held at 3
        // and tx becomes 1.
        const uint32_t i = std::min(n - 2, static_cast<uint32_t>(fx));
        const uint32_t j = std::min(n - 2, static_cast<uint32_t>(fz));
        const float tx = fx - float(i), tz = fz - float(j);
        const float h00 = landscape_grid_value(g, i, j), h10 = landscape_grid_value(g, i + 1, j);
        const float h01 = landscape_grid_value(g, i, j + 1);
        const float h11 = landscape_grid_value(g, i + 1, j + 1);
        return lerpf(lerpf(h00, h10, tx), lerpf(h01, h11, tx), tz);
    }
    float h = 0;
    // Skipped kinds count towards this limit too.
    const size_t count = std::min(l.layers.size(), kMaxLayers);
    for (size_t k = 0; k < count; ++k) {
        const LandscapeLayer& layer = l.layers[k];
        if (skipped_kind(layer.kind)) continue;
        const float L = landscape_layer_height(layer, x, z);
        float combined;
        switch (layer.blend) {
            case 1: combined = std::max(h, L); break;
            case 2: combined = std::min(h, L); break;
            case 3: combined = h * L; break;
            case 4: combined = L; break;
            default: combined = h + L; break;
        }
        // Opacity moves the height part of the way to the blended value: h = 2, L = 3, added at
        // opacity 0.5, gives 2 + (5 - 2) * 0.5 = 3.5.
        h = h + (combined - h) * clampf(layer.opacity, 0, 1);
    }
    return h;
}

Bounds landscape_bounds(const SceneLandscape& l) {
    Bounds b;
    // A grid without layers still shapes the ground, so it bounds it too.
    if (l.resolution == 0 || (l.layers.empty() && !landscape_uses_grid(l))) return b;
    // The box is grown from 33 by 33 sampled heights, edges included, after the placement is
    // applied.
    for (int j = 0; j <= 32; ++j)
        for (int i = 0; i <= 32; ++i) {
            const float x = (float(i) / 32 - 0.5f) * l.size_x;
            const float z = (float(j) / 32 - 0.5f) * l.size_z;
            const float y = landscape_height(l, x, z);
            sm::grow(b, sm::transform_point(l.placement, {x, y, z}));
        }
    return b;
}

}  // namespace tarnwick
