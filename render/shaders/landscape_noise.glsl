// The landscape's shaping layers on the GPU: the same gradient noise, fractal
// sums, domain warp and blends as the scene library's CPU height function,
// operation for operation (32-bit wrap-around hashing, float arithmetic), so
// that both agree on the heights. A layer is 16 words of the layer buffer:
// kind, blend, seed (low, high), scale, octaves, gain, lacunarity, warp,
// amplitude, bias, opacity, then four words the shaping does not read.

uint landscape_corner_hash(uint i, uint k, uint seed) {
    uint h = (k * 0xD8163841u) ^ (seed * 0xCB1AB31Fu) ^ (i * 0x8DA6B343u);
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

float landscape_corner_gradient(uint h, float dx, float dz) {
    switch (h & 7u) {
        case 0u: return dx;
        case 1u: return -dx;
        case 2u: return dz;
        case 3u: return -dz;
        case 4u: return (dx + dz) * 0.70710677;
        case 5u: return (dx - dz) * 0.70710677;
        case 6u: return (dz - dx) * 0.70710677;
        default: return (-dx - dz) * 0.70710677;
    }
}

float landscape_fade(float t) { return ((6.0 * t - 15.0) * t + 10.0) * t * t * t; }

float landscape_gradient_noise(float x, float z, uint seed) {
    // Points whose lattice index leaves 32 bits read as a lattice point (0).
    if (!(abs(x) < 2.0e9) || !(abs(z) < 2.0e9)) return 0.0;
    float flx = floor(x), flz = floor(z);
    uint ix = uint(int(flx)), iz = uint(int(flz));
    float fx = x - flx, fz = z - flz;
    float c00 = landscape_corner_gradient(landscape_corner_hash(ix, iz, seed), fx, fz);
    float c10 = landscape_corner_gradient(landscape_corner_hash(ix + 1u, iz, seed), fx - 1.0, fz);
    float c01 = landscape_corner_gradient(landscape_corner_hash(ix, iz + 1u, seed), fx, fz - 1.0);
    float c11 = landscape_corner_gradient(landscape_corner_hash(ix + 1u, iz + 1u, seed), fx - 1.0, fz - 1.0);
    float u = landscape_fade(fx), v = landscape_fade(fz);
    float a = c00 + (c10 - c00) * u;
    float b = c01 + (c11 - c01) * u;
    return (a + (b - a) * v) * 1.4142135;
}

float landscape_fractal(uint kind, float x, float z, uint seed, int octaves, float gain, float lacunarity) {
    float a = 1.0, f = 1.0, w = 1.0, sum = 0.0, norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        float n = landscape_gradient_noise(f * x, f * z, seed + uint(i) * 0x68E31DA4u);
        float contribution;
        if (kind == 3u) {
            contribution = min(abs(n), 1.0);
        } else if (kind == 2u) {
            float one_minus = 1.0 - min(abs(n), 1.0);
            float r = one_minus * one_minus * w;
            contribution = r;
            w = clamp(2.0 * r, 0.0, 1.0);
        } else {
            contribution = clamp(n, -1.0, 1.0) * 0.5 + 0.5;
        }
        sum += contribution * a;
        norm += a;
        a *= gain;
        f *= lacunarity;
    }
    return norm > 0.0 ? sum / norm : 0.0;
}

bool landscape_shapes(uint kind) { return kind != 10u && kind != 11u && kind != 20u; }

float landscape_word_float(uint base, uint k) { return uintBitsToFloat(LANDSCAPE_LAYER_WORDS[base + k]); }

float landscape_layer_height(uint layer, float x, float z) {
    uint base = layer * 16u;
    uint kind = LANDSCAPE_LAYER_WORDS[base];
    float s = max(landscape_word_float(base, 4u), 1e-6);
    int octaves = int(min(max(landscape_word_float(base, 5u), 1.0), 12.0));
    float gain = clamp(landscape_word_float(base, 6u), 0.0, 1.0);
    float lacunarity = clamp(landscape_word_float(base, 7u), 1.0, 4.0);
    float warp = landscape_word_float(base, 8u);
    uint key = LANDSCAPE_LAYER_WORDS[base + 2u] ^ (LANDSCAPE_LAYER_WORDS[base + 3u] * 0x9E3779B9u);
    float px = x / s, pz = z / s;
    if (warp != 0.0) {
        int wo = min(octaves, 4);
        float w1 = landscape_fractal(1u, px + 1.3, pz + 5.2, key ^ 0x5A5A5A5Au, wo, 0.5, 2.0);
        float w2 = landscape_fractal(1u, px + 5.2, pz + 1.3, key ^ 0xA5A5A5A5u, wo, 0.5, 2.0);
        pz = pz + (2.0 * w1 - 1.0) * warp;
        px = px + (2.0 * w2 - 1.0) * warp;
    }
    return landscape_fractal(kind, px, pz, key, octaves, gain, lacunarity) * landscape_word_float(base, 9u) +
           landscape_word_float(base, 10u);
}

// The height h after the layers first .. end - 1 at local (x, z).
float landscape_run(float h, uint first, uint end, float x, float z) {
    for (uint k = first; k < end; ++k) {
        uint base = k * 16u;
        if (!landscape_shapes(LANDSCAPE_LAYER_WORDS[base])) continue;
        float l = landscape_layer_height(k, x, z);
        int blend = int(LANDSCAPE_LAYER_WORDS[base + 1u]);
        float combined;
        if (blend == 1) combined = max(h, l);
        else if (blend == 2) combined = min(h, l);
        else if (blend == 3) combined = h * l;
        else if (blend == 4) combined = l;
        else combined = h + l;
        h = h + (combined - h) * clamp(landscape_word_float(base, 11u), 0.0, 1.0);
    }
    return h;
}

// Local (x, z) of texel (i, j) of an r x r height field spanning `size`,
// centred on the origin.
vec2 landscape_texel_position(uvec2 texel, uint r, vec2 size) {
    float last = float(max(r, 2u) - 1u);
    return (vec2(texel) / last - 0.5) * size;
}
