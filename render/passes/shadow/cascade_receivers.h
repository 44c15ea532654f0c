// Which casters a cascade layer needs. A point reads the layer its distance
// along the camera's view direction falls in (between the previous layer's
// split and its own; the first layer takes everything nearer, the last
// everything farther), so a layer need only hold the casters whose shadow,
// carried along the key direction, can fall on a point of that band: where
// the nearest cascades already span the whole scene, the far layers of a
// thumbnail hold little or nothing, and a scene of many nodes draws each node
// into the layers its shadow can reach rather than into all four.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/shadow_cascades.h"

namespace tarnwick::render {

// Where the receivers of the key's shadow lie. With `bounded` false (a
// lit medium samples the shadow anywhere along the camera's rays, a
// landscape shapes its own ground) every caster counts for every layer.
struct Cascade_Receivers {
    bool bounded = false;
    Vec3 up{0, 1, 0};
    float lowest = 0.0f;  // no receiver lies below this height along `up`
};

// The receivers of a frame with the scene's box (source and drawn bounds
// together, min x, y, z then max x, y, z) and the floor at `floor_height`
// above its bottom.
Cascade_Receivers cascade_receivers_of(const std::array<float, 6>& scene_box, bool z_up, float floor_height,
                                       bool volumetric, bool landscape);

// A layer's band of view distances, widened on both sides by how far the
// shadow filters of a `map_size`-texel layer reach from a point of the band
// (the soft filter's taps, the comparisons, the normal offset); open ends
// are infinite.
struct Cascade_Band {
    float lo = 0.0f, hi = 0.0f;
    float margin = 0.0f;  // the filters' reach, in world units
};
Cascade_Band cascade_band(const Cascade_State& cascades, int64_t layer, int32_t map_size);

// Whether the caster box's shadow can reach a point of the band: the box
// carried along the key direction (`cascades.fitted_direction`) down to the
// lowest receiver (without end when the key does not point downwards),
// measured along the view direction. True for anything not finite.
bool shadow_reaches_band(const std::array<float, 6>& caster, const Cascade_State& cascades,
                         const Cascade_Receivers& receivers, const Cascade_Band& band);

// What a cascade layer's batches are culled by beyond its planes.
struct Cascade_Band_Cull {
    const Cascade_State* cascades = nullptr;
    Cascade_Receivers receivers;
    Cascade_Band band;
};

}  // namespace tarnwick::render
