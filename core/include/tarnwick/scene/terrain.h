// Generated terrain: the TerrainSpec of a terrain object, its one-line text key, the
// landscape a noise terrain carries to the render helper, the CPU height
// queries that stand things on the ground, and the grid mesh of a terrain
// whose heights follow an image's brightness (the image itself is read by
// make_terrain_scene, tarnwick/import/terrain_scene.h).
//
// Generation is repeatable: every random choice is seeded_hash of the seed,
// an index, a channel and a stream; nothing keeps random state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/landscape.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The landscape record a scene carries (layers, size, resolution, colour,
// placement, node, heights).
using Landscape = SceneLandscape;

// One dressing of a noise terrain's ground, chosen by height and slope bands.
struct TerrainSurface {
    uint32_t material = 0;  // 0 a plain colour, 1..12 a floor material
    float colour[3] = {0.5f, 0.5f, 0.5f};
    float heights[2] = {-1e9f, 1e9f};  // height band lo, hi
    float slopes[2] = {0, 90};         // slope band lo, hi, degrees
    float soft[2] = {0, 0};            // edge softness: height, slope degrees
    float breakup = 0.35f;
    float tile = 4;                    // texture tile size, world units
    float strength = 1;
    float flow = 0;                    // weight where water flowed
    float deposit = 0;                 // weight where sediment settled
};

// Surfaces a terrain holds at most.
inline constexpr size_t terrain_surface_limit = 8;

struct TerrainSpec {
    float width = 20;   // > 0
    float depth = 20;   // > 0
    float height = 2;   // >= 0
    uint32_t cells = 128;  // 8..512 cells a side
    uint64_t seed = 1;
    float rough = 0.5f;
    float colour[3] = {0.32f, 0.36f, 0.24f};
    uint8_t z_up = 0;
    std::string image;  // height image, relative to the scene file's folder; set: an image terrain
    uint32_t erode = 0;    // at most 2000 in a key
    uint32_t weather = 0;  // at most 2000 in a key
    uint32_t shape = 1;    // 1 fbm, 2 ridged, 3 billow
    uint32_t octaves = 5;
    float lacunarity = 2;
    float warp = 0;
    float features = 4;
    float inertia = 0.05f;
    float capacity = 4;
    float dissolve = 0.3f;
    float settle = 0.3f;
    float dry = 0.01f;
    float talus = 30;
    float slide = 0.5f;
    std::vector<TerrainSurface> surfaces;  // at most 8; empty: bare, or the defaults (make_landscape)
};

// The SplitMix64 finaliser of (stream << 56) ^ i * golden ^ j * c2 ^ seed.
uint64_t seeded_hash(uint64_t seed, uint64_t i, uint64_t j, int32_t stream);
// The top 24 bits of seeded_hash as a float in [0, 1).
float hash_unit(uint64_t seed, uint64_t i, uint64_t j, int32_t stream);

// The five default surfaces of a noise terrain (ground, grass, flow ground,
// rock, snow), their bands scaled by max(0.001, height).
std::vector<TerrainSurface> default_terrain_surfaces(const TerrainSpec& spec);

// The landscape of a noise terrain: a base noise layer, an erosion layer
// when erode > 0, a weather layer when weather > 0, one surface layer per
// surface of the TerrainSpec; every value clamped to its range (NaN to the lower
// bound). Its surfaces are used as given (an empty list gives none).
Landscape make_landscape(const TerrainSpec& spec);

// The CPU noise height at (x, z): five value-noise octaves of the seed, times
// the height. 0 for a non-finite coordinate.
float terrain_noise_height(const TerrainSpec& spec, float x, float z);

// The ground height at (x, z) of the terrain's own frame: the landscape's
// height when the scene has one, else the scene's (cells + 1)^2 grid blended
// bilinearly (coordinates clamp to the edges), else 0 for an image terrain
// and terrain_noise_height for a noise one. 0 for a non-finite coordinate.
float terrain_height_at(const TerrainSpec& spec, const Scene& scene, float x, float z);

// Brightness of a height image, width x height values in [0, 1], row-major.
struct TerrainBrightness {
    uint32_t width = 0, height = 0;
    std::vector<float> values;
};

// Brightness of linear RGBA pixels: each channel clamped to [0, 1] and
// encoded to sRGB, then 0.2126 R + 0.7152 G + 0.0722 B.
TerrainBrightness terrain_brightness(const float* rgba, uint32_t width, uint32_t height);

// The scene of a terrain. Without an image path: one material, the landscape,
// one node "Terrain" and the landscape's bounds. With one: a regular grid of
// (n + 1)^2 vertices (n = cells clamped to 8..512) whose heights follow the
// brightness (an empty brightness gives a flat grid at height 0), normals
// from central differences, one material and one node "Terrain".
Scene make_terrain_scene_from(const TerrainSpec& spec, const TerrainBrightness& brightness);

// The terrain key: "w d h cells seed rough r g b z_up erode weather", then
// " e " and the shape, octaves and ten erosion and weathering values, then
// " s " and each surface, then " | " and the image path when set. Reals are
// "%.9g", so a key reads back bit for bit.
std::string terrain_spec_key(const TerrainSpec& spec);

// Reads a terrain key. Tokens are separated by runs of spaces and must be
// consumed whole; reals must be finite; erode and weather at most 2000;
// shape 1..3, octaves 1..12; at most 8 surfaces of material below 13; a
// bar must be followed by a path (the rest of the text, spaces included);
// width and depth > 0, height >= 0, cells 8..512. False, and `out`
// untouched, when any rule fails.
bool read_terrain_spec_key(std::string_view text, TerrainSpec& out);

// The word of a surface's material: a floor name for 1..12, "" for other
// non-zero numbers, "#rrggbb" of the colour for 0.
std::string surface_material_text(const TerrainSurface& surface);
// "#" and six hex digits (either case) give material 0 and that colour; one
// of the twelve floor names (exact case) its number. False, and the surface
// untouched, otherwise.
bool read_surface_material(std::string_view word, TerrainSurface& surface);

// The name of floor material 1..12 ("marble" .. "carpet"); "" otherwise.
std::string_view floor_material_name(uint32_t material);

}  // namespace tarnwick
