// Lights from a scene's glowing surfaces: the triangles of materials with a
// visible emissive colour (tinted by the emissive map where the texels are
// at hand) are grouped into parts, and each part becomes a point light of
// source 2 at its area-weighted centre, with its mean radiance, an intensity
// from its area and its extent. A scene keeps at most 4096 of them.
#pragma once

#include <cstdint>

#include "tarnwick/scene/emission.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Derived lights a scene keeps at most.
inline constexpr uint32_t glowing_light_bound = 4096;

// Luminance of the light's colour times its intensity.
float light_power(const SceneLight& light);

// Replaces the scene's derived lights (source 2) with the fire light of its
// volume (derive_fire_light) and the lights of its glowing parts, strongest
// first, after the lights of other sources; parts
// under 1% of the strongest part's power give none. Returns the number of
// parts past the bound that were not kept, also stored in
// glowing_parts_dropped. Never decodes a texture; a map without texels at
// hand leaves its materials glowing with their factors. Running it again
// gives the same lights.
uint32_t derive_glowing_lights(Scene& scene);

// For a scene merged from several: removes derived lights under 1% of the
// strongest derived light's power, then keeps the strongest 4096 (ties in
// list order), counting those removed by the bound into
// glowing_parts_dropped. Survivors keep their list order.
void limit_glowing_lights(Scene& scene);

}  // namespace tarnwick
