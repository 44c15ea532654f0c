// Scatter: many copies of one model laid out by a seed, standing on a
// terrain's ground or spread over a level area, baked into one mesh. The
// ScatterSpec, its one-line text key, the placements and the merged scene.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/terrain.h"

namespace tarnwick {

// Copies a scatter makes at most.
inline constexpr uint32_t scatter_copy_limit = 20000;
// Vertices, indices and triangles a merged scatter holds at most (2^25
// each): the copy count is lowered until the mesh fits.
inline constexpr uint64_t scatter_vertex_limit = uint64_t(1) << 25;
inline constexpr uint64_t scatter_index_limit = uint64_t(1) << 25;
inline constexpr uint64_t scatter_triangle_limit = uint64_t(1) << 25;

struct ScatterSpec {
    uint32_t source_id = 0;   // id of the object whose model is copied; not 0
    uint32_t terrain_id = 0;  // id of the terrain object to stand on; 0 for none
    float width = 10;         // area along x without a terrain
    float depth = 10;         // area along the other level axis
    uint32_t count = 100;     // copies, 1..20000
    uint64_t seed = 1;
    float turn_min = 0, turn_max = 360;  // turn about the up axis, degrees
    float scale_min = 1, scale_max = 1;  // uniform scale, 0 < min <= max
    uint8_t z_up = 0;         // the up axis is z, used without a terrain
};

// One matrix per copy (min(count, 20000) of them): translation to a seeded
// point of the area (standing on the terrain's ground when both terrain
// arguments are given; the terrain's width and depth then make the area),
// a seeded turn about the up axis and a seeded uniform scale. Copies are
// drawn in parallel; the list is the same on every run.
std::vector<Mat4> make_scatter_placements(const ScatterSpec& spec, bool z_up, const TerrainSpec* terrain,
                                          const Scene* terrain_scene);

// Every copy of the source's mesh, moved by (offset, then its matrix), in
// one mesh with a single node "Scatter"; materials, textures and the up axis
// come from the source. The copy count is lowered in place so that the
// vertices, indices and triangles each stay within 2^25. A source whose
// indices are not whole triangles or name a vertex past its end gives no
// copies (placements emptied). Normals, uvs and triangle materials are
// carried only when the source has one per vertex (per triangle).
Scene make_scatter_scene(const Scene& source, std::vector<Mat4>& placements, const Vec3& offset);

// The scatter key: "source terrain width depth count seed turn_min turn_max
// scale_min scale_max z_up", reals as "%.9g".
std::string scatter_spec_key(const ScatterSpec& spec);

// Reads a scatter key: eleven tokens separated by runs of spaces, each
// consumed whole (text after the eleventh is ignored); the six reals finite,
// source not 0, count 1..20000, 0 < scale_min <= scale_max; z_up any
// non-zero integer for true. False, and `out` untouched, when a rule fails.
bool read_scatter_spec_key(std::string_view text, ScatterSpec& out);

}  // namespace tarnwick
