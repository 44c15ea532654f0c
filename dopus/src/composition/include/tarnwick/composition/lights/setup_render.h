// What a scene state asks of a render: the look, tone, environment and rig
// values laid over a request's settings, and the three rig lights placed
// around the model's bounds. The viewer window's pane requests and the
// panel's screenshot program compose their requests with these two, so a
// panel value reaches both the same way.
#pragma once

#include <array>

#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/wire/request.h"

namespace tarnwick::dopus {

// Lays the state's look, rig flags, exposure, gamma, tone operator, channel
// view, display mode, environment and floor over `settings`; the output
// size, the sample counts and the flags the look does not own are kept. The
// panel counts "No environment" as 0 and the gallery's entries from 1.
void apply_setup_to_settings(const SceneState& state, wire::RenderSettings& settings);

// The floor part of that: the floor switch (the ground and presentation
// floor bits), the chosen material (neutral past the last one), the user's
// floor picture and the picture's scale (0 for its own size, which a scale
// of 1, 0 or less, or one not finite asks for), pan, rotation and height.
void apply_floor_to_settings(const SceneState& state, wire::RenderSettings& settings);

// The request's light rig with the state's three rig lights placed around
// the scene's bounds (the request's default rig when the rig is switched
// off).
std::array<wire::LightRecord, wire::RIG_LIGHT_COUNT> setup_lights(const SceneState& state, const Scene& scene);

}  // namespace tarnwick::dopus
