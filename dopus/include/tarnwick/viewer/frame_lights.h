// The frame's light section built from a scene and its setup: the plan with
// the setup's switches, the section for a camera, the balance in the
// frame's settings and the count of lights left out (the window's frames,
// the plug-in's thumbnails).
#pragma once

#include <cstdint>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// The scene's own plan with the state's switches laid over it: the three
// family switches it sets (lights.rig, lights.file, lights.glowing) and its
// per-light members; the balance is worked out again for them (a file sun
// switched off no longer sets the exposure).
LightPlan frame_light_plan(const Scene& scene, const SceneState& setup, const LightKeyTable& table);

// The frame's light section for `camera` with the plan of frame_light_plan:
// the setup's rig first, then the scene's chosen lights (build_render_lights
// with rig-only off and selection `mode`). Returns the plan used.
LightPlan frame_render_lights(const Scene& scene, const SceneState& setup, const Camera& camera,
                              LightKeyTable& table, int mode, RenderLights& out);

// The plan's balance in the frame's settings: env_diffuse_cut = 1 - gain,
// sun_ev added to the exposure, the key light, the environment, the
// background and the second backdrop colour times sun_brightness (when it
// is not 1), and a
// picture backdrop (source 3) lowered by sun_ev so that it keeps its look.
// It goes over the look: the look sets the environment and backdrop values
// the balance scales.
void apply_light_balance(const LightPlan& plan, wire::RenderSettings& settings);

// The count a request's light section carries as its dropped lights: the
// file's lights and the glowing parts the section has no room for, with
// those the scene itself could not keep.
uint32_t lights_left_out(const RenderLights& lights);

}  // namespace tarnwick::dopus
