// The light section of the window's frames: the setup's three rig lights,
// then the scene's own lights as the light table ranks them for the camera,
// with the scene state's family switches and per-light switches applied,
// and the balance of environment against the file's own sun that goes with
// them into the frame's settings. The pane keeps one key table from frame to
// frame, so that its lights keep their keys and a change of the brightest
// lights fades instead of jumping; the decode job's first frame builds the
// same section with a fresh table, which picks what the pane's first frame
// picks.
#pragma once

#include <cstdint>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

struct ViewerState;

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
// sun_ev added to the exposure, the environment, the background and the
// second backdrop colour times sun_brightness (when it is not 1), and a
// picture backdrop (source 3) lowered by sun_ev so that it keeps its look.
// It goes over the look: the look sets the environment and backdrop values
// the balance scales.
void apply_light_balance(const LightPlan& plan, wire::RenderSettings& settings);

// One pane frame's settings and lights for `camera` at width x height:
// pane_render_settings, then the frame's lights with the pane's own key
// table (changes of the brightest lights fading over eight frames; `lights`
// says when another frame is needed) and their balance. Gives the scene its
// identity first when it has none, as the pane's requests do.
wire::RenderSettings frame_render_settings(ViewerState& state, const Camera& camera, uint32_t width,
                                           uint32_t height, RenderLights& lights);

// The same for a render of the view outside the pane's own requests (the
// host's bitmap, stills, recordings, sprite cells, control looks), for the
// render's own camera and size: the pane's key table is copied, so that the
// pane's fades are not stepped and its frames keep their keys, and every
// fade under way is settled, as the pane shows the view once still.
wire::RenderSettings view_render_settings(const ViewerState& state, const Camera& camera, uint32_t width,
                                          uint32_t height, RenderLights& lights);

// The count a request's light section carries as its dropped lights: the
// file's lights and the glowing parts the section has no room for, with
// those the scene itself could not keep.
uint32_t lights_left_out(const RenderLights& lights);

}  // namespace tarnwick::dopus
