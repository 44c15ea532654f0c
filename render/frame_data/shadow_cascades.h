// The key light's cascaded shadow map on the CPU: which boxes of the world
// the 1-4 cascade layers cover (one box around everything that can cast a
// shadow, or camera-frustum slices with wide shadows), the boxes kept from
// frame to frame while the view moves, and the view-projection matrix of each
// cascade. Pure functions of their inputs; nothing here touches the GPU.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/helper_options.h"
#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t cascade_map_size = 2048;
inline constexpr float largest_float = 3.4028235e38f;

// A shadow volume: the light eye of the box lies at centre - L (near + far) / 2.
struct Cascade_Box {
    Vec3 centre;
    float half_width = 0, half_height = 0;
    float near = 0, far = 0;
    float texel = 0;  // world size of one map texel
    Vec3 up_hint{0, 1, 0};
};
static_assert(sizeof(Cascade_Box) == 44);

struct Cascade_Keep_Entry {
    Cascade_Box box;
    Vec3 direction;
    uint32_t valid = 0;
};

// What the cascade stages keep between frames and hand to the shading
// constants and to the cascade rendering.
struct Cascade_State {
    std::array<Cascade_Box, 4> boxes{};
    std::array<Cascade_Keep_Entry, 4> keep{};  // entry 0 never used
    std::array<bool, 4> kept{}, refit{};
    uint64_t keep_key = 0;
    uint64_t frame_key = 0;   // the frame's cascade_keep_key, kept or not
    float range[2] = {0, 0};  // near and far measured from the last frame's depth (0, 0: none)
    int64_t count = 0;
    bool whole_scene = false;
    std::array<float, 4> split_far{};
    float cascade_near = 0;
    std::array<float, 4> view_plane{};  // unit camera forward, then -forward . eye
    // The texels of a side of each layer the cascades are fitted to and
    // drawn in, from the layer's corner (at most the layer's side).
    uint32_t resolution = cascade_map_size;
    bool key_shadow_active = false;
    float softness = 0;
    // Written by cascade_fit_matrices.
    std::array<Mat4, 4> matrices{};
    std::array<Cascade_Box, 4> applied{};
    Vec3 fitted_direction{0, 0, 1};
};

// What the fit reads of the frame. Boxes are min x, y, z then max x, y, z.
struct Cascade_Frame {
    Vec3 key_direction;             // of the rig copy (after a point key was aimed at the scene)
    bool key_not_directional = false;
    std::array<float, 6> draw_bounds{};  // the scene where it is drawn (placed)
    uint32_t layer_count = 0;       // layers the shadow map holds
    Vec2 soft_offset;               // this sample's jitter of the key direction
    bool keep_on = false;           // cascade_keep_on
    uint64_t key = 0;               // cascade_keep_key
    uint32_t resolution = cascade_map_size;  // cascade_layer_texels
};

// The texels of a side of the key's cascade layers a frame draws in: the
// layer's whole side `map_size`, except for a quick render (neither wide-
// shadow bit, 0x20001, of the settings flags: a thumbnail, whose one
// whole-scene layer covers the model and its shadow) with `thumbnail_shadow`
// on, which gets the longer side it is rendered at (`render_side`,
// supersampled) rounded up to a power of two, at least 512 and at most the
// layer's side: a texel of the layer for each rendered pixel across the
// cascade, which is wider than the model it frames.
uint32_t cascade_layer_texels(const wire::RenderSettings& settings, uint32_t render_side, uint32_t map_size,
                              bool thumbnail_shadow);

// The light's basis of a volume: look_at_view from the origin towards the
// direction with the volume's up hint, the centre's right and up coordinates
// rounded to whole texels of a `resolution`-texel map (halves away from
// zero). A zero direction counts as +y.
Cascade_Box shadow_snap_to_texels(const Cascade_Box& box, Vec3 direction, uint32_t resolution);

// Keeping is on while the view moves (bit 0 of `interaction`) unless the
// options' cascade_keep (TARNWICK_CASCADE_KEEP) is off.
bool cascade_keep_on(uint32_t interaction, const Helper_Options& options);

// FNV-1a over the scene id, geometry id (or scene id), placement hash,
// animation time, skin id and the key light's 136 list bytes.
uint64_t cascade_keep_key(const Request_View& request, uint64_t placement_hash,
                          std::span<const uint8_t> key_light_bytes);

// The split distances s0..s4 of n cascades between near and far (a blend of
// even and geometric splits; a near of 0 uses 0.0001 far for the geometric
// part).
std::array<float, 5> cascade_splits(float near, float far, uint32_t n);

// Fits the cascades of a frame whose key light casts a shadow (the caller
// has set key_shadow_active and softness, and reset count to 0): whole-scene
// or camera fit, then the keep cache. Ends with cascade_fit_matrices.
void cascades_fit(Cascade_State& state, const Cascade_Frame& frame, const Request_View& request);

// The applied box and view-projection matrix of every fitted cascade, and
// the jittered key direction. Nothing when key shadow is not active.
void cascade_fit_matrices(Cascade_State& state, Vec3 key_direction, Vec2 soft_offset);

// The jittered key direction: L + o.x t1 + o.y t2 normalised, t1, t2
// perpendicular to L.
Vec3 cascade_key_direction(Vec3 key_direction, Vec2 soft_offset);

}  // namespace tarnwick::render
