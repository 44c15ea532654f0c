/*
 * Chooses the lights of a frame and bends the frame's settings to suit them. The scene's summary
 * and the view's switches give a plan, the plan is refreshed against a key table, and the plan and
 * the camera then give the light list. The same plan finally shifts exposure, environment and
 * background, so lights and settings of one frame must come from one call.
 */
#include "viewer_window/paint/frame_lights.h"

#include <algorithm>
#include <cstdint>

#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// Changes of the brightest lights fade over eight frames in the pane; a
// render of its own settles them at once.
constexpr int kPaneSelectionMode = light_selection::kFade;
constexpr int kSettledSelectionMode = light_selection::kSettle;

}  // namespace

// The plan does not depend on the camera, which enters only when the list is built; the key table
// is read here, not changed.
LightPlan frame_light_plan(const Scene& scene, const SceneState& setup, const LightKeyTable& table) {
    LightOverrides overrides;
    overrides.rig = setup.rig_lights;
    overrides.file = setup.file_lights;
    overrides.glowing = setup.glowing_lights;
    overrides.members = setup.light_members;
    LightPlan plan = plan_with_overrides(summarize_scene_tables(scene), overrides);
    refresh_light_plan(scene, plan, table);
    return plan;
}

LightPlan frame_render_lights(const Scene& scene, const SceneState& setup, const Camera& camera,
                              LightKeyTable& table, int mode, RenderLights& out) {
    const LightPlan plan = frame_light_plan(scene, setup, table);
    build_render_lights(scene, setup.rig, plan, camera, false, table, mode, out);
    return plan;
}

// Adds to and scales what is already there, so it must run once on fresh settings: with a sun_ev
// of 1, a second run would raise exposure_ev by 2. A gain of 0.75 gives a cut of 0.25.
void apply_light_balance(const LightPlan& plan, wire::RenderSettings& settings) {
    settings.env_diffuse_cut = 1 - plan.gain;
    settings.exposure_ev += plan.sun_ev;
    const float b = plan.sun_brightness;
    if (b != 1) {
        // The settings' key light is in the file sun's units too: the helper
        // lights the fill and the rim from it beside the file's sun.
        settings.key_light_intensity *= b;
        settings.env_intensity *= b;
        settings.background_r *= b;
        settings.background_g *= b;
        settings.background_b *= b;
        settings.backdrop_color2_r *= b;
        settings.backdrop_color2_g *= b;
        settings.backdrop_color2_b *= b;
    }
    // Steps against the exposure change above: a sun_ev of -2 lowers exposure_ev by 2 and raises
    // this one by 2.
    if (settings.backdrop_source == 3) settings.backdrop_exposure_ev -= plan.sun_ev;
}

// The settings come by value, so the caller's copy stays unbalanced and can be passed again.
wire::RenderSettings frame_render_settings(const Scene& scene, const SceneState& setup, wire::RenderSettings settings,
                                           const Camera& camera, LightKeyTable& keys, RenderLights& lights) {
    apply_light_balance(frame_render_lights(scene, setup, camera, keys, kPaneSelectionMode, lights), settings);
    return settings;
}

wire::RenderSettings view_render_settings(const ViewerState& s, const Camera& camera, uint32_t width,
                                          uint32_t height, RenderLights& lights) {
    wire::RenderSettings settings = pane_render_settings(s, width, height);
    LightKeyTable table = s.pane_frame.light_keys;
    apply_light_balance(frame_render_lights(s.scene, s.scene_state, camera, table, kSettledSelectionMode, lights),
                        settings);
    return settings;
}

uint32_t lights_left_out(const RenderLights& lights) {
    // Summed in 64 bits so that 4294967295 + 1 is capped at UINT32_MAX instead of wrapping to 0.
    const uint64_t n = uint64_t(lights.file_left_out) + lights.glowing_left_out;
    return uint32_t(std::min<uint64_t>(n, UINT32_MAX));
}

}  // namespace tarnwick::dopus
