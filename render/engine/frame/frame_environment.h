// The frame's environment stage: the request's environment id resolved
// through the gallery, the image-based lighting pass asked to hold it, its
// cubes bound for the forward draws and the backdrop, and the values the
// draws push of it; the presentation floor's pictures; and, before the
// scene is placed, the backdrop picture. The pictures are found and decoded
// here and handed to their passes as pixels.
#pragma once

#include <array>

#include "target/target.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Makes the lighting pass on first use, keeps or loads the request's
// environment (failures are the pass's own: logged, fallback bit 2) and
// binds it. Returns the pass's creation error only.
Vk_Error environment_stage(Render_Target& target, Render_Context& context, const Request_View& request);

// Before any request: the environment a request asks for by default
// (wire::RenderSettings' env_id) taken into the lighting pass when the
// cache holds it, so that a helper started for one thumbnail has it up
// while its host still decodes the model; nothing is decoded or
// prefiltered here (a miss is the first request's). The pass's creation
// error only.
Vk_Error environment_ahead(Render_Target& target);

// The request's backdrop picture (env/backdrops.h) decoded when the
// backdrop pass does not hold it yet, then shown, kept or released by the
// pass. Nothing without the forward pass's allocator or a device; errors are
// the pass's.
Vk_Error backdrop_stage(Forward_Pass& forward, Render_Context& context, const Request_View& request);

// On (1 when an environment is held and bit 4 of the flags is clear), the
// specular mip count (1 when off), the yaw in radians (env_yaw, plus the
// sun's automatic yaw with bit 18 of the flags; 0 when off) and the
// intensity (env_intensity, 1 when not positive or off).
std::array<float, 4> environment_push_of(const Environment& environment, const Request_View& request);

}  // namespace tarnwick::render
