// The frame's light list: the three rig lights (key, fill, rim) followed by
// the request's own lights, each a Frame_Light, rebuilt once per frame, and
// the 128-byte GPU record every shader that lights reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

inline constexpr uint32_t frame_light_capacity = 4096;

// Point_Falloff values of the wire.
enum Point_Falloff : int32_t {
    Inverse_Square_Windowed = 0,
    Inverse_Square = 1,
    Linear = 2,
    No_Falloff = 3,
};

struct Frame_Light {
    float direction[3] = {};  // unit direction the light shines in
    int32_t casts_shadow = 0;
    float color[3] = {};
    float intensity = 0;
    float position[3] = {};
    float radius = 0;
    float half_edges[9] = {};  // u, v, w
    float range = 0;
    int32_t falloff = 0;
    int32_t not_directional = 0;
    int32_t stable_key = 0;
    int32_t type = 0;
    int32_t source = 0;
    int32_t shadow_slot = -1;
    float cone_inner = 0, cone_outer = 0;
    int32_t object = -1;
    int32_t flag_b1 = 0;
    int32_t wire_index = 0;
    int32_t pattern = 0;
};
static_assert(sizeof(Frame_Light) == 136);
static_assert(offsetof(Frame_Light, half_edges) == 48);
static_assert(offsetof(Frame_Light, range) == 84);
static_assert(offsetof(Frame_Light, shadow_slot) == 108);
static_assert(offsetof(Frame_Light, pattern) == 132);

// The light buffer's record.
struct Gpu_Light {
    float direction[3] = {};
    float casts_shadow = 0;
    float color[3] = {};
    float intensity = 0;
    float position[3] = {};
    float radius = 0;
    float range = 0;
    float falloff = 0;
    float kind = 0;  // 2 spot, 1 other non-directional, 0 directional
    float pattern = 0;
    float cos_inner = 1, cos_outer = 1;
    float shadow_slot = -1;
    float source = 0;
    float half_edge_u[4] = {};
    float half_edge_v[4] = {};
    float half_edge_w[4] = {};
};
static_assert(sizeof(Gpu_Light) == 128);
static_assert(offsetof(Gpu_Light, range) == 48);
static_assert(offsetof(Gpu_Light, cos_inner) == 64);
static_assert(offsetof(Gpu_Light, shadow_slot) == 72);
static_assert(offsetof(Gpu_Light, half_edge_u) == 80);
static_assert(offsetof(Gpu_Light, half_edge_w) == 112);

// The environment's sun (y up): the direction towards it, its colour and
// strength.
struct Env_Sun {
    Vec3 direction;
    Vec3 color{1, 1, 1};
    float strength = 1;
};

struct Frame_Light_List {
    std::vector<Frame_Light> backing;  // 4096 entries once built
    uint32_t count = 0;
    uint8_t sun = 0;        // the key light follows the environment's sun
    uint32_t skipped = 0;   // request lights left out (dropped before, or not convertible)
    std::span<const Frame_Light> lights() const { return {backing.data(), count}; }
};

// One light record converted; nullopt when the light is left out (a light
// other than a point light without a direction).
std::optional<Frame_Light> frame_light_from_record(const Request_View& request, const wire::LightRecord& record);

// Builds the list: the rig, then the request's lights (at most 4096 in all).
// `sun` is the environment's sun when the environment has one.
void light_list_into(Frame_Light_List& list, const Request_View& request, const Env_Sun* sun = nullptr);

// The light buffer's record of one entry.
Gpu_Light gpu_light_of(const Frame_Light& light);

// How far a light reaches: the range where its falloff has one, the
// luminance rule sqrt(256 max(L x intensity, 0)) where it has not; infinite
// for no falloff and for directional lights.
float light_reach(const Frame_Light& light);

// The 32-bit stable key of a request light with stable_key 0: FNV-1a 64 of
// the record with flags, colour and intensity zeroed, folded low ^ high,
// bit 31 set.
int32_t light_stable_key(const wire::LightRecord& record);

}  // namespace tarnwick::render
