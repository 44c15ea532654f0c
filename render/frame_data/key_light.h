// What the frame's shadow stages share about the key light: a private copy
// of the three rig lights, whether the key casts a shadow this frame, the
// shadow softness (the key light's angular size), the direction of a key
// light standing at a point, and the sub-sample offset by which the key's
// direction is jittered when many samples of one picture are accumulated.
// Nothing here records GPU work.
#pragma once

#include <array>
#include <cstdint>

#include "frame_data/frame_lights.h"
#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Key_Light_Frame {
    std::array<Frame_Light, 3> rig{};  // key, fill, rim; the key's direction may be aimed at the scene
    uint8_t sun = 0;
    bool key_shadowed = false;       // shadow samples asked, the key casts and holds shadow slot 0
    float softness = 0.0093f;        // radians
    bool key_shadow_active = false;  // a scene is uploaded, so the key's shadow stages run
    bool cascades_skipped = false;   // a point or spot key under wide shadows
    Vec2 offset;                     // soft-shadow offset of this sample
};

// The scene's source bounds when a scene is uploaded.
struct Key_Scene {
    bool uploaded = false;
    Vec3 min, max;
};

// `list` holds at least the three rig entries. `sample_index` is the sample
// number the frame drawing passes to the recorder.
Key_Light_Frame key_light_prepare(const Frame_Light_List& list, const Request_View& request, const Key_Scene& scene,
                                  uint32_t sample_index);

// The softness of the settings: shadow_softness when above 0, capped at
// 0.35; otherwise (0, negative, NaN) 0.0093.
float shadow_softness_of(float shadow_softness);

// The soft-shadow offset of a sample: the Halton pair of dimension 6 mapped
// concentrically onto the disc of radius `softness`.
Vec2 soft_shadow_offset(uint32_t sample_index, float softness);

// normalise(L + o.x T + o.y B) with T, B an orthonormal pair perpendicular to
// the unit key direction L; a zero L counts as a unit axis.
Vec3 jittered_key_direction(Vec3 key_direction, Vec2 offset);

}  // namespace tarnwick::render
