// A scene's lights as the render request carries them: one SceneLight
// becomes one 128-byte LightRecord, and the small tests that tell whether a
// model brings lights of its own and whether one of them is a sun that
// gives light.
//
// SceneLight's carried fields read here: `enabled` is the light's shadow
// switch, `light_mask` its falloff, `user_flag` the mark of a light the user
// placed in the viewer (not the model's file), `user_value` the pattern a
// spot projects.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::wire {

// The record of one light. type: the light's type when 1, 2 or 3, else 2;
// flags: as given, with bit 1 (casts a shadow) cleared unless the shadow
// switch is on; object: the node, or LIGHT_NO_OBJECT for a negative one;
// range and radius: the value when above 0, else 0 (NaN too); direction:
// unit length, or (0, 0, 0) when its length is not finite or not above 1e-6;
// pattern: kept for a spot with 0 or 2..6, else 0. stable_key and reserved
// are 0.
LightRecord scene_light_record(const SceneLight& light, uint32_t flags);

// The record of a light as the frame's light table writes it: bit 0 of the
// flags is the visible switch (the table sets bit 1 from its own casts
// value).
LightRecord light_record_of(const SceneLight& light, bool visible);

// True for the light types 1 (sun), 2 (point or area) and 3 (spot).
bool is_known_light_kind(int32_t kind);

// True when the light comes from the model's file (source 1) and was not
// placed by the user.
bool has_own_file_light(const SceneLight& light);
bool has_own_file_light(std::span<const SceneLight> lights);

// Largest luminance x intensity over the scene's file suns (source 1, type 1,
// not placed); 0 without any.
float brightest_file_sun(const Scene& scene);

// 0 when the scene brings no file light of its own; else 1 when the
// brightest sun value is above 0, else 2.
int32_t file_light_state(const Scene& scene, float brightest_sun);
int32_t file_light_state(const Scene& scene);

// Where the scene's sun stands: 0 when the scene has no sun that gives light
// (type 1, luminance x intensity finite and above 0); else, for the
// brightest one, 1 when its light travels downwards (the sun stands above
// the horizon) and 2 when it travels level or upwards (night). "Up" is +Z
// for a Z-up scene, else +Y.
int32_t scene_sun_state(const Scene& scene);

}  // namespace tarnwick::wire
