/*
 * Turns a terrain description into a scene: a stack of landscape layers when no image is named, or
 * else a grid mesh raised by the image's brightness. Height queries use the same split, reading
 * the landscape or the mesh and falling back to simple noise when neither fits. The last functions
 * write a description as a text key and read it back; writer and reader must keep the same field
 * order. Building clamps most out-of-range settings, while reading a key rejects several of them.
 */
#include "tarnwick/scene/terrain.h"

#include <algorithm>
#include <cmath>

#include "scene/key_tokens.h"
#include "scene/parallel_chunks.h"
#include "scene/scene_math.h"

namespace tarnwick {

namespace {

// Clamp that sends NaN to the lower bound.
float clampf(float v, float lo, float hi) { return !(v >= lo) ? lo : (v > hi ? hi : v); }

constexpr float kSoftSlopeMin = 3;
// Counts the base, erosion and weathering layers along with the surfaces.
constexpr size_t kMaxLayers = 64;
// Building a landscape clamps step counts to this, whereas reading a key refuses larger ones.
constexpr uint32_t kMaxSteps = 2000;

// Mesh building and height lookup must both use this value, because the lookup recognises the mesh
// by its vertex count.
uint32_t grid_cells(const TerrainSpec& spec) { return std::clamp<uint32_t>(spec.cells, 8, 512); }

// The first component ends in the highest byte: (1, 0.5, 0) gives 255, 128, 0, packed as 0xFF8000.
// NaN becomes 0.
uint32_t packed_colour(const float c[3]) {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        // round half away from zero of a value in [0, 255]
        const uint32_t v = uint32_t(clampf(c[i], 0, 1) * 255.0f + 0.5f);
        out = (out << 8) | std::min<uint32_t>(v, 255);
    }
    return out;
}

Material terrain_material(const TerrainSpec& spec) {
    Material m;
    m.base_color_r = spec.colour[0];
    m.base_color_g = spec.colour[1];
    m.base_color_b = spec.colour[2];
    m.metallic_factor = 0;
    m.roughness_factor = 0.9f;
    return m;
}

SceneNode terrain_node() {
    SceneNode node;
    node.name = "Terrain";
    return node;
}

// Height at a level point of an image terrain's brightness.
float image_height(const TerrainSpec& spec, const TerrainBrightness& g, float x, float z) {
    if (g.values.empty() || g.width == 0 || g.height == 0) return 0;
    if (!std::isfinite(x) || !std::isfinite(z)) return 0;
    // The terrain is centred on the origin, so x = -width / 2 hits the first sample and x = 0 the
    // middle one: with 5 samples, s = 2. Points outside take the edge value.
    const float s = clampf(x / spec.width + 0.5f, 0, 1) * float(g.width - 1);
    const float t = clampf(z / spec.depth + 0.5f, 0, 1) * float(g.height - 1);
    // At the far edge both sample indexes are the last one and the fraction is 0, so nothing past
    // the array is read.
    const uint32_t i0 = std::min(g.width - 1, uint32_t(s)), j0 = std::min(g.height - 1, uint32_t(t));
    const uint32_t i1 = std::min(g.width - 1, i0 + 1), j1 = std::min(g.height - 1, j0 + 1);
    const float fs = s - float(i0), ft = t - float(j0);
    const float* v = g.values.data();
    const size_t w = g.width;
    const float a = v[j0 * w + i0] + (v[j0 * w + i1] - v[j0 * w + i0]) * fs;
    const float b = v[j1 * w + i0] + (v[j1 * w + i1] - v[j1 * w + i0]) * fs;
    return (a + (b - a) * ft) * spec.height;
}

}  // namespace

// A pure function of its arguments with wrapping arithmetic, so equal inputs give equal terrain.
// Only the low 8 bits of stream survive the shift: streams 0 and 256 give the same value. The last
// steps are the SplitMix64 mixer.
uint64_t seeded_hash(uint64_t seed, uint64_t i, uint64_t j, int32_t stream) {
    uint64_t z = (uint64_t(int64_t(stream)) << 56) ^ (i * 0x9E3779B97F4A7C15ull) ^ (j * 0xC2B2AE3D27D4EB4Full) ^ seed;
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The result is at least
// 0 and strictly below 1.
float hash_unit(uint64_t seed, uint64_t i, uint64_t j, int32_t stream) {
    return float(seeded_hash(seed, i, j, stream) >> 40) * (1.0f / 16777216.0f);
}

// A name's position is the material number stored in keys, so reordering the table would change
// what existing keys mean. Number 0 and numbers above 12 give an empty name.
std::string_view floor_material_name(uint32_t material) {
    static constexpr std::string_view names[] = {"",        "marble", "tiles",  "woodfloor", "planks",
                                                 "metal",   "rock",   "ground", "concrete",  "showroom",
                                                 "paving",  "grass",  "carpet"};
    return material >= 1 && material <= 12 ? names[material] : std::string_view();
}

// Height limits scale with the terrain: for a height of 100 the last surface gets 72 with a
// softness of 8. Fields not set here keep the defaults of TerrainSurface.
std::vector<TerrainSurface> default_terrain_surfaces(const TerrainSpec& spec) {
    const float h = std::fmax(0.001f, spec.height);  // NaN gives 0.001
    std::vector<TerrainSurface> out(5);
    out[0].material = 7;
    out[1].material = 11;
    out[1].slopes[1] = 24;
    out[1].soft[1] = 8;
    out[1].breakup = 0.5f;
    out[2].material = 7;
    out[2].flow = 1;
    out[3].material = 6;
    out[3].slopes[0] = 34;
    out[3].soft[1] = 6;
    out[3].breakup = 0.4f;
    out[3].tile = 6;
    // Material 0 means the surface uses its own colour rather than a named material.
    out[4].material = 0;
    out[4].colour[0] = 0.9294f;
    out[4].colour[1] = 0.9412f;
    out[4].colour[2] = 0.9608f;
    out[4].heights[0] = 0.72f * h;
    out[4].slopes[1] = 36;
    out[4].soft[0] = 0.08f * h;
    out[4].soft[1] = 6;
    out[4].breakup = 0.6f;
    return out;
}

// Pushes the base shape first, then optional erosion and weathering, then the surfaces in their
// given order.
Landscape make_landscape(const TerrainSpec& spec) {
    Landscape l;
    LandscapeLayer base;
    base.kind = spec.shape >= 1 && spec.shape <= 3 ? spec.shape : 1;
    base.blend = 0;
    base.seed = spec.seed;
    // fmax passes over a NaN operand, and the lower limits keep both this size and the divisor
    // below above zero. A 200 by 100 terrain with 4 features gets a scale of 50.
    const float larger = std::fmax(std::fmax(spec.width, spec.depth), 0.001f);
    base.scale = larger / std::fmax(spec.features, 0.1f);
    base.octaves = float(std::clamp<uint32_t>(spec.octaves, 1, 12));
    base.gain = clampf(spec.rough, 0, 1);
    base.lacunarity = clampf(spec.lacunarity, 1, 4);
    base.warp = std::fmax(0.0f, spec.warp);
    base.amplitude = spec.height;
    base.bias = 0;
    base.opacity = 1;
    l.layers.push_back(base);
    if (spec.erode > 0) {
        LandscapeLayer e{};
        e.kind = 10;
        e.seed = spec.seed;
        // Values are passed by slot number, so their order here matters. The step count is at most
        // 2000, which a float holds exactly.
        const float p[8] = {float(std::min(spec.erode, kMaxSteps)), clampf(spec.inertia, 0, 1),
                            std::fmax(0.0f, spec.capacity),      clampf(spec.dissolve, 0, 1),
                            clampf(spec.settle, 0, 1),           clampf(spec.dry, 0, 1),
                            0,                                   1};
        for (int i = 0; i < 8; ++i) set_layer_param(e, i, p[i]);
        l.layers.push_back(e);
    }
    if (spec.weather > 0) {
        LandscapeLayer w{};
        w.kind = 11;
        // The seed is fixed, so the terrain's own seed has no effect on this layer's settings.
        w.seed = 1;
        const float p[8] = {float(std::min(spec.weather, kMaxSteps)), clampf(spec.talus, 0, 89),
                            clampf(spec.slide, 0, 1), 0, 0, 0, 0, 1};
        for (int i = 0; i < 8; ++i) set_layer_param(w, i, p[i]);
        l.layers.push_back(w);
    }
    for (const TerrainSurface& s : spec.surfaces) {
        // Surfaces beyond the cap are dropped without notice; after base, erosion and weathering,
        // 61 fit.
        if (l.layers.size() >= kMaxLayers) break;
        LandscapeLayer layer{};
        layer.kind = 20;
        // Slot 0 tells the two cases apart: a positive material number with seed 0, or -1 with the
        // packed colour carried in the seed.
        if (s.material != 0) {
            set_layer_param(layer, 0, float(s.material));
            layer.seed = 0;
        } else {
            set_layer_param(layer, 0, -1);
            layer.seed = packed_colour(s.colour);
        }
        // These go to slots 1 to 11, as slot 0 is taken by the material. Softness has a floor of
        // 2% of the height and 3 for slope, so a height of 100 with softness 0 gives 2 and 3.
        const float p[11] = {s.heights[0],
                             s.heights[1],
                             s.slopes[0],
                             s.slopes[1],
                             std::fmax(0.02f * spec.height, s.soft[0]),
                             std::fmax(kSoftSlopeMin, s.soft[1]),
                             s.strength,
                             s.flow,
                             s.deposit,
                             s.breakup,
                             s.tile};
        for (int i = 0; i < 11; ++i) set_layer_param(layer, i + 1, p[i]);
        l.layers.push_back(layer);
    }
    l.size_x = spec.width;
    l.size_z = spec.depth;
    // Points are one more than cells. Adding in 64 bits keeps the largest cell count from wrapping
    // to 0; 8 cells still give 64.
    l.resolution = int32_t(std::clamp<uint64_t>(uint64_t(spec.cells) + 1, 64, 4096));
    l.ground_color[0] = spec.colour[0];
    l.ground_color[1] = spec.colour[1];
    l.ground_color[2] = spec.colour[2];
    l.style = 0;
    if (spec.z_up) {
        // Read as columns, the matrix sends (x, y, z) to (x, -z, y), the same turn the image mesh
        // applies to its vertices.
        static constexpr float kZUp[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
        std::copy(kZUp, kZUp + 16, l.placement.m);
    }
    return l;
}

// Sums five octaves, each at twice the frequency and rough times the weight of the one before.
// Dividing by the total weight, 1.9375 for rough = 0.5, keeps the result between 0 and the terrain
// height. The first octave spans four lattice cells along the longer side.
float terrain_noise_height(const TerrainSpec& spec, float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return 0;
    float f = 4.0f / std::fmax(std::fmax(spec.width, spec.depth), 1e-6f);
    float a = 1, sum = 0, total = 0;
    const float g = clampf(spec.rough, 0, 1);
    for (int o = 0; o < 5; ++o) {
        const float X = x * f, Z = z * f;
        // The lattice needs whole numbers within 64 bits; farther points
        // (and overflowing products) stand at height 0.
        if (!(std::fabs(X) < 4.6e18f) || !(std::fabs(Z) < 4.6e18f)) return 0;
        const float flx = std::floor(X), flz = std::floor(Z);
        const int64_t xi = int64_t(flx), zi = int64_t(flz);
        const float fx = X - flx, fz = Z - flz;
        // Smoothstep weights have zero slope at 0 and 1, so neighbouring cells join without a
        // crease.
        const float sx = (3 - 2 * fx) * fx * fx, sz = (3 - 2 * fz) * fz * fz;
        // Negative cells wrap to large unsigned values, and adding 1 to cell -1 wraps to 0. Cells
        // on both sides of the axis therefore hash the same shared corner.
        const uint64_t ux = uint64_t(xi), uz = uint64_t(zi);
        const float c00 = hash_unit(spec.seed, ux, uz, o);
        const float c01 = hash_unit(spec.seed, ux, uz + 1, o);
        const float c10 = hash_unit(spec.seed, ux + 1, uz, o);
        const float c11 = hash_unit(spec.seed, ux + 1, uz + 1, o);
        const float p = c00 + (c10 - c00) * sx, q = c01 + (c11 - c01) * sx;
        sum += (p + (q - p) * sz) * a;
        total += a;
        f *= 2;
        a *= g;
    }
    return total > 0 ? sum * spec.height / total : 0;
}

// Takes level coordinates whichever axis is up. The landscape is asked first, then the grid mesh.
float terrain_height_at(const TerrainSpec& spec, const Scene& scene, float x, float z) {
    if (!std::isfinite(x) || !std::isfinite(z)) return 0;
    if (!scene.landscape.layers.empty() && scene.landscape.resolution != 0)
        return landscape_height(scene.landscape, x, z);
    const uint32_t n = grid_cells(spec);
    const uint64_t N = uint64_t(n) + 1;
    // The vertex count doesn't match this grid, so the mesh can't be indexed. An image terrain
    // then answers 0, as its brightness isn't available here.
    if (scene.positions.size() != N * N) return spec.image.empty() ? terrain_noise_height(spec, x, z) : 0;
    const float u = clampf(x / spec.width + 0.5f, 0, 1) * float(n);
    const float v = clampf(z / spec.depth + 0.5f, 0, 1) * float(n);
    // Holding the cell to n - 1 keeps the far edge inside the last cell: with n = 8 and x = width
    // / 2, u is 8, i is 7 and fu is 1.
    const uint64_t i = std::min<uint64_t>(n - 1, uint64_t(u)), j = std::min<uint64_t>(n - 1, uint64_t(v));
    const Vec3* p = scene.positions.data();
    auto h = [&](uint64_t k) { return scene.z_up ? p[k].z : p[k].y; };
    const float fu = u - float(i), fv = v - float(j);
    // Blends the four corners of the cell. This matches the mesh at vertices and along cell sides,
    // but can differ slightly inside a cell, which is drawn as two flat triangles.
    const float a = h(j * N + i) + (h(j * N + i + 1) - h(j * N + i)) * fu;
    const float b = h((j + 1) * N + i) + (h((j + 1) * N + i + 1) - h((j + 1) * N + i)) * fu;
    return a + (b - a) * fv;
}

// Expects four floats per pixel and ignores the fourth. Null or zero-sized input gives an empty
// result, which image_height treats as flat ground at 0.
TerrainBrightness terrain_brightness(const float* rgba, uint32_t width, uint32_t height) {
    TerrainBrightness out;
    if (!rgba || width == 0 || height == 0) return out;
    out.width = width;
    out.height = height;
    out.values.resize(size_t(width) * height);
    // Applies the sRGB curve to each linear channel before weighting, so heights follow the
    // encoded brightness: linear 0.5 becomes about 0.735. NaN counts as 0.
    auto encode = [](float c) {
        c = clampf(c, 0, 1);
        return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    };
    for (size_t i = 0; i < out.values.size(); ++i) {
        const float* p = rgba + i * 4;
        out.values[i] = clampf(0.2126f * encode(p[0]) + 0.7152f * encode(p[1]) + 0.0722f * encode(p[2]), 0, 1);
    }
    return out;
}

Scene make_terrain_scene_from(const TerrainSpec& spec, const TerrainBrightness& brightness) {
    Scene scene;
    scene.z_up = spec.z_up ? 1 : 0;
    // No vertices are made here; the layers describe the surface, and the brightness argument goes
    // unused.
    if (spec.image.empty()) {
        scene.materials.push_back(terrain_material(spec));
        scene.landscape = make_landscape(spec);
        scene.nodes.push_back(terrain_node());
        scene.bounds = landscape_bounds(scene.landscape);
        return scene;
    }
    const uint32_t n = grid_cells(spec);
    const uint32_t N = n + 1;
    std::vector<Vec3> positions(size_t(N) * N), normals(size_t(N) * N);
    const float sx = spec.width / float(n), sz = spec.depth / float(n);
    const bool z_up = spec.z_up != 0;
    auto h = [&](float x, float z) { return image_height(spec, brightness, x, z); };
    // A chunk is a range of rows, and k is unique to a row and column, so chunks write to separate
    // elements without a lock.
    parallel_chunks(N, 64, 32, [&](size_t begin, size_t end) {
        for (size_t r = begin; r < end; ++r) {
            for (uint32_t c = 0; c < N; ++c) {
                const float x = (float(c) / float(n) - 0.5f) * spec.width;
                const float z = (float(r) / float(n) - 0.5f) * spec.depth;
                const float y = h(x, z);
                const size_t k = r * N + c;
                // Turning the up axis is a rotation, not a mirror, so the same index order keeps
                // triangles facing up in both cases.
                positions[k] = z_up ? Vec3{x, -z, y} : Vec3{x, y, z};
                // The slope comes from samples one cell to either side. Samples past the rim
                // repeat the edge value, so the border needs no special case.
                const float gx = -(h(x + sx, z) - h(x - sx, z)) / (2 * sx);
                const float gz = -(h(x, z + sz) - h(x, z - sz)) / (2 * sz);
                const float len = std::sqrt(gx * gx + 1 + gz * gz);
                // A slope that isn't finite, as from a zero width, falls back to a normal pointing
                // straight up.
                const Vec3 unit = std::isfinite(len) && len > 0 ? Vec3{gx / len, 1 / len, gz / len} : Vec3{0, 1, 0};
                normals[k] = z_up ? Vec3{unit.x, -unit.z, unit.y} : unit;
            }
        }
    });
    std::vector<uint32_t> indices;
    indices.reserve(size_t(n) * n * 6);
    for (uint32_t r = 0; r < n; ++r) {
        for (uint32_t c = 0; c < n; ++c) {
            // Both triangles wind counter-clockwise seen from above. With n = 8, row 1 and column
            // 2 give o = 11 and t = 20, hence (11, 20, 12) and (12, 20, 21).
            const uint32_t o = r * N + c, t = o + N;
            indices.insert(indices.end(), {o, t, o + 1, o + 1, t, t + 1});
        }
    }
    Bounds box;
    // Must run before positions is moved into the scene, which leaves the local vector without its
    // data.
    for (const Vec3& p : positions) sm::grow(box, p);
    scene.positions = std::move(positions);
    scene.normals = std::move(normals);
    scene.indices = std::move(indices);
    scene.has_normals = 1;
    scene.bounds = box;
    scene.materials.push_back(terrain_material(spec));
    SceneNode node = terrain_node();
    scene.nodes.push_back(node);
    return scene;
}

// ---------------------------------------------------------------------------
// Keys

std::string surface_material_text(const TerrainSurface& surface) {
    // A number above 12 yields an empty text, which read_surface_material refuses.
    if (surface.material != 0) return std::string(floor_material_name(surface.material));
    static const char kHex[] = "0123456789abcdef";
    const uint32_t c = packed_colour(surface.colour);
    std::string out = "#";
    // Starts at the top four bits and always emits six digits, so leading zeros are kept.
    for (int shift = 20; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 0xF]);
    return out;
}

// Accepts six hex digits after '#', in either case, or an exact material name. Returning false
// leaves the surface untouched, because all digits are parsed before the first write. "#ff8000"
// sets material 0 and the colour 1, 128/255, 0.
bool read_surface_material(std::string_view word, TerrainSurface& surface) {
    if (word.size() == 7 && word[0] == '#') {
        uint32_t v[6];
        for (int i = 0; i < 6; ++i) {
            const char ch = word[size_t(i) + 1];
            if (ch >= '0' && ch <= '9') v[i] = uint32_t(ch - '0');
            else if (ch >= 'a' && ch <= 'f') v[i] = uint32_t(ch - 'a' + 10);
            else if (ch >= 'A' && ch <= 'F') v[i] = uint32_t(ch - 'A' + 10);
            else return false;
        }
        surface.material = 0;
        for (int i = 0; i < 3; ++i) surface.colour[i] = float(v[2 * i] * 16 + v[2 * i + 1]) / 255.0f;
        return true;
    }
    for (uint32_t m = 1; m <= 12; ++m) {
        if (word == floor_material_name(m)) {
            surface.material = m;
            return true;
        }
    }
    return false;
}

// Writes the fields in a fixed order separated by spaces, with "e", "s" and "|" marking the blocks
// that follow. A new field has to be added at the same place in read_terrain_spec_key.
std::string terrain_spec_key(const TerrainSpec& spec) {
    using namespace keys;
    std::string out;
    out.reserve(256);
    auto real = [&](float v) {
        out.push_back(' ');
        append_real(out, v);
    };
    auto whole = [&](uint64_t v) {
        out.push_back(' ');
        append_u64(out, v);
    };
    append_real(out, spec.width);
    real(spec.depth);
    real(spec.height);
    whole(spec.cells);
    whole(spec.seed);
    real(spec.rough);
    for (float c : spec.colour) real(c);
    // Any nonzero flag is written as 1, since the reader accepts only 0 and 1.
    out.append(spec.z_up ? " 1" : " 0");
    whole(spec.erode);
    whole(spec.weather);
    out.append(" e");
    whole(spec.shape);
    whole(spec.octaves);
    for (float v : {spec.lacunarity, spec.warp, spec.features, spec.inertia, spec.capacity, spec.dissolve,
                    spec.settle, spec.dry, spec.talus, spec.slide})
        real(v);
    for (const TerrainSurface& s : spec.surfaces) {
        out.append(" s");
        whole(s.material);
        for (float v : {s.colour[0], s.colour[1], s.colour[2], s.heights[0], s.heights[1], s.slopes[0],
                        s.slopes[1], s.soft[0], s.soft[1], s.breakup, s.tile, s.strength, s.flow, s.deposit})
            real(v);
    }
    // The image name comes last because it may contain spaces, and the reader takes everything
    // after the bar.
    if (!spec.image.empty()) {
        out.append(" | ");
        out.append(spec.image);
    }
    return out;
}

// Parses into a local and moves it out at the end, so out is unchanged on failure. The blocks
// after the up-axis flag are optional, and fields a key doesn't mention keep the defaults of
// TerrainSpec.
bool read_terrain_spec_key(std::string_view text, TerrainSpec& out) {
    keys::KeyReader k{text};
    TerrainSpec s;
    int32_t z_up = 0;
    if (!k.real(s.width) || !k.real(s.depth) || !k.real(s.height) || !k.u32(s.cells) || !k.u64(s.seed) ||
        !k.real(s.rough) || !k.real(s.colour[0]) || !k.real(s.colour[1]) || !k.real(s.colour[2]) || !k.i32(z_up))
        return false;
    if (z_up != 0 && z_up != 1) return false;
    s.z_up = uint8_t(z_up);
    k.skip_spaces();
    // The done check must come first, as there is no character to look at when the key ends here.
    if (!k.done() && k.rest()[0] != '|') {
        if (!k.u32(s.erode) || !k.u32(s.weather) || s.erode > kMaxSteps || s.weather > kMaxSteps) return false;
        k.skip_spaces();
    }
    if (k.rest().starts_with("e ")) {
        // Steps over the marker letter; the numbers follow.
        k.at += 1;
        if (!k.u32(s.shape) || s.shape < 1 || s.shape > 3 || !k.u32(s.octaves) || s.octaves < 1 || s.octaves > 12)
            return false;
        for (float* v : {&s.lacunarity, &s.warp, &s.features, &s.inertia, &s.capacity, &s.dissolve, &s.settle,
                         &s.dry, &s.talus, &s.slide})
            if (!k.real(*v)) return false;
        k.skip_spaces();
    }
    while (k.rest().starts_with("s ")) {
        // Checked before parsing, so a key with too many surfaces is refused rather than cut
        // short.
        if (s.surfaces.size() >= terrain_surface_limit) return false;
        k.at += 1;
        TerrainSurface f;
        // The accepted numbers are 0 for a plain colour and 1 to 12 for the named materials.
        if (!k.u32(f.material) || f.material >= 13) return false;
        for (float* v : {&f.colour[0], &f.colour[1], &f.colour[2], &f.heights[0], &f.heights[1], &f.slopes[0],
                         &f.slopes[1], &f.soft[0], &f.soft[1], &f.breakup, &f.tile, &f.strength, &f.flow,
                         &f.deposit})
            if (!k.real(*v)) return false;
        s.surfaces.push_back(f);
        k.skip_spaces();
    }
    if (!k.done()) {
        if (k.rest()[0] != '|') return false;
        k.at += 1;
        k.skip_spaces();
        // A bar with nothing after it is an error, not a terrain without an image.
        if (k.done()) return false;
        s.image = std::string(k.rest());
    }
    // The negated comparisons also refuse NaN. A height of 0 is allowed, and the cell range equals
    // that of grid_cells, so a count read from a key is never clamped there.
    if (!(s.width > 0) || !(s.depth > 0) || !(s.height >= 0) || s.cells < 8 || s.cells > 512) return false;
    out = std::move(s);
    return true;
}

}  // namespace tarnwick
