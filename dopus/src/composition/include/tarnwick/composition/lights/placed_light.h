// A light placed in the scene by the user or a script: its record, the scene
// of one node and one light built for it, and its one-line text form (the
// light key) stored in scene states, node lists and scene scripts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct PlacedLightSpec {
    uint8_t kind = 0;  // 0 point, 1 spot, 2 sun, 3 area
    float colour[3] = {1, 1, 1};
    float intensity = 1;
    float range = 0;
    float cone_inner = 0.35f;  // spot cones, radians
    float cone_outer = 0.5f;
    float radius = 0;  // source radius of point, spot and sun lights
    float width = 1;   // area light size
    float height = 1;
    uint8_t casts = 1;
    float direction[3] = {0, 0, -1};
    uint32_t pattern = 0;  // spot only: 0 none, 2 stripes .. 6 leaves; 1 (a picture) never

    bool operator==(const PlacedLightSpec&) const = default;
};

inline constexpr uint8_t placed_point = 0, placed_spot = 1, placed_sun = 2, placed_area = 3;

// "point", "spot", "sun" or "area"; kinds above 3 name "area".
const char* placed_light_kind_name(uint8_t kind);

// The SceneLight of a PlacedLightSpec: name "Sun" or "Light"; type 1 for a sun, 3 for
// a spot, 2 for point and area; node 0 at its origin; its colour,
// intensity, range and shadow switch; a spot's cones (inner at most outer)
// and pattern; an area's equivalent radius and half-edge vectors; the
// direction made unit length ((0, 0, -1) for a zero or NaN one, (0, 0, 1)
// for an infinite or tiny one). The light carries the placed mark. Never
// fails.
SceneLight make_scene_light(const PlacedLightSpec& spec);

// A scene of one node ("Sun" or "Light", identity transforms, no geometry)
// and the one light of make_scene_light; its bounds stay empty.
Scene make_light_scene(const PlacedLightSpec& spec);

// "<kind> r g b intensity range inner outer radius width height casts dx dy
// dz pattern": reals as %.9g, so every float reads back bit for bit.
std::string light_spec_key(const PlacedLightSpec& spec);
// light_spec_key appended to `key`.
void append_light_spec_key(std::string& key, const PlacedLightSpec& spec);

// Reads a light key: space-separated tokens (runs of spaces allowed), every
// number consumed whole and finite, casts "0" or "1", an optional pattern
// below 7 and not 1 (0 when absent; text after it is ignored). False on any
// fault, and then `out` is untouched.
bool read_light_spec_key(std::string_view key, PlacedLightSpec& out);

}  // namespace tarnwick::dopus
