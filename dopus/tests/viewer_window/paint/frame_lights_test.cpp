// The pane's frames carry the scene's own lights after the rig, with the
// light list's switches and the balance of environment against the file's
// sun; the view's key follows them: a change of lights asks a new frame, an
// unchanged view asks nothing. A capture carries the same lights and
// balance, with the count of lights left out; the scene list's main-shadow
// mark follows the frame when a light is switched.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/light_plan_push.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr uint32_t W = 400, H = 300;

SceneLight file_light(const char* name, uint32_t type, float intensity) {
    SceneLight l;
    l.name = name;
    l.type = type;
    l.intensity = intensity;
    l.position = {0, 3, 0};
    return l;
}

Scene box_with(std::vector<SceneLight> lights) {
    Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    scene.lights = std::move(lights);
    return scene;
}

LightMember switched_off(const char* name) {
    LightMember m;
    m.source = 1;
    m.name = name;
    m.enabled = false;
    return m;
}

bool lit(const wire::LightRecord& r) { return (r.flags & 1u) != 0; }

TEST(PaneFrameLights, TheRigThenTheScenesOwnLightsWithTheirBalance) {
    struct Case {
        const char* what;
        std::vector<SceneLight> lights;
        std::vector<LightMember> members;
        std::optional<bool> rig;
        size_t records;
        uint32_t first_key;     // the key of record 0, the main shadow's slot
        bool first_lit;
        float exposure_change;  // over the settings without the lights
        float environment_times;
        float diffuse_cut;
    };
    const uint32_t key = light_key_hash(0, "Key", 0), sun = light_key_hash(1, "Sun", 0);
    const Case cases[] = {
        {"no light of its own: the rig alone", {}, {}, std::nullopt, 3, key, true, 0, 1, 0},
        {"a lamp: the rig gives way, the environment's diffuse light is cut",
         {file_light("Lamp", 2, 5)}, {}, std::nullopt, 4, key, false, 0, 1, 0.9f},
        {"a sun of 4 takes the main shadow and sets the exposure",
         {file_light("Sun", 1, 4)}, {}, std::nullopt, 4, sun, true, -2, 4, 0},
        {"the sun switched off in the list: no sun sets anything",
         {file_light("Sun", 1, 4)}, {switched_off("Sun")}, std::nullopt, 4, key, false, 0, 1, 0.9f},
        {"the rig switched on over the sun keeps the main shadow",
         {file_light("Sun", 1, 4)}, {}, true, 4, key, true, -2, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HiddenViewer v;
        show_model(v.s, box_with(c.lights));
        v.s.scene_state.light_members = c.members;
        v.s.scene_state.rig_lights = c.rig;
        const Camera camera = orbit_camera_for(v.s, W, H);
        RenderLights lights;
        const wire::RenderSettings settings =
            frame_render_settings(v.s.scene, v.s.scene_state, pane_render_settings(v.s, W, H), camera,
                                  v.s.pane_frame.light_keys, lights);
        const wire::RenderSettings plain = pane_render_settings(v.s, W, H);

        ASSERT_EQ(lights.records.size(), c.records);
        EXPECT_EQ(lights.records[0].stable_key, c.first_key);
        EXPECT_EQ(lit(lights.records[0]), c.first_lit);
        // The scene's lights follow the rig, each under its own key, and a
        // light the list switched off travels unlit.
        for (size_t i = 0; i < c.lights.size(); ++i) {
            const wire::LightRecord& r = lights.records[3 + i];
            EXPECT_EQ(r.stable_key, light_key_hash(1, c.lights[i].name, 0));
            // The sun that took record 0 is not lit twice.
            const bool moved = lights.sun_slot == 3 + i;
            EXPECT_EQ(lit(r), c.members.empty() && !moved);
        }
        EXPECT_FLOAT_EQ(settings.exposure_ev, plain.exposure_ev + c.exposure_change);
        EXPECT_FLOAT_EQ(settings.env_intensity, plain.env_intensity * c.environment_times);
        EXPECT_FLOAT_EQ(settings.background_r, plain.background_r * c.environment_times);
        EXPECT_NEAR(settings.env_diffuse_cut, c.diffuse_cut, 1e-6f);
    }
}

TEST(PaneFrameLights, AChangeOfLightsAsksAFrameAndAnUnchangedViewDoesNot) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_with({file_light("Lamp", 2, 5), file_light("Desk", 3, 2)}));
    PaneFrameState& p = s.pane_frame;
    paint_mesh(s, v.w, W, H);
    const uint64_t asked = p.request_counter, lamps_on = p.requested_key;
    ASSERT_NE(lamps_on, 0u);

    paint_mesh(s, v.w, W, H);
    EXPECT_EQ(p.request_counter, asked) << "the same view was asked again";

    s.scene_state.light_members = {switched_off("Lamp")};
    paint_mesh(s, v.w, W, H);
    EXPECT_EQ(p.request_counter, asked + 1) << "switching a light off asked no frame";
    EXPECT_NE(p.requested_key, lamps_on);
    paint_mesh(s, v.w, W, H);
    EXPECT_EQ(p.request_counter, asked + 1) << "the view with the lamp off was asked again";

    // Back as it was: the view's key is the first one again.
    s.scene_state.light_members.clear();
    paint_mesh(s, v.w, W, H);
    EXPECT_EQ(p.request_counter, asked + 2);
    EXPECT_EQ(p.requested_key, lamps_on);
}

// "Trace saved images" reaches stills and captures, not the pane: with it
// off a still leaves out what the pane leaves out; with it on a still
// traces every effect while the pane keeps its switches.
TEST(PaneFrameLights, TraceSavedImagesReachesStillsOnly) {
    HiddenViewer v;
    show_model(v.s, box_with({file_light("Sun", 1, 4)}));
    const Camera camera = orbit_camera_for(v.s, W, H);
    LookSettings& look = v.s.scene_state.look;
    look.traced.key_shadow = true;
    for (const bool stills : {false, true}) {
        SCOPED_TRACE(stills);
        look.traced.stills = stills;
        RenderLights pane;
        const wire::RenderSettings shown =
            frame_render_settings(v.s.scene, v.s.scene_state, pane_render_settings(v.s, W, H), camera,
                                  v.s.pane_frame.light_keys, pane);
        const CaptureRequest still = build_capture_request(v.s, camera, CaptureFit{W, H, 1, false}, 1);
        EXPECT_EQ(shown.raster_effects, 1u | 4u | 8u) << "only the key shadow is traced in the pane";
        EXPECT_EQ(still.settings.raster_effects, stills ? 0u : shown.raster_effects);
    }
}

// A still of the pane's view carries the records and the balance of the
// pane's frame, not the default rig, and its light section counts the
// lights it had no room for: here the glowing parts past 64 and those the
// import could not keep.
TEST(PaneFrameLights, AStillCarriesThePanesLightsAndCountsThoseLeftOut) {
    HiddenViewer v;
    std::vector<SceneLight> lights = {file_light("Sun", 1, 4), file_light("Lamp", 2, 5)};
    for (int i = 0; i < 66; ++i) {
        SceneLight glow = file_light("", 2, 1);
        glow.source = 2;
        lights.push_back(glow);
    }
    Scene scene = box_with(lights);
    scene.lights_dropped = 3;
    show_model(v.s, std::move(scene));
    const Camera camera = orbit_camera_for(v.s, W, H);
    RenderLights pane;
    const wire::RenderSettings pane_settings =
        frame_render_settings(v.s.scene, v.s.scene_state, pane_render_settings(v.s, W, H), camera,
                              v.s.pane_frame.light_keys, pane);

    const CaptureRequest still = build_capture_request(v.s, camera, CaptureFit{W, H, 1, false}, 1);
    ASSERT_EQ(still.plan.tiles.size(), 1u);
    ASSERT_EQ(still.lights.size(), pane.records.size());
    ASSERT_EQ(still.lights.size(), 3u + 64u + 2u);
    for (size_t i = 0; i < pane.records.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(still.lights[i].stable_key, pane.records[i].stable_key);
        EXPECT_EQ(still.lights[i].flags, pane.records[i].flags);
        EXPECT_FLOAT_EQ(still.lights[i].intensity, pane.records[i].intensity);
    }
    EXPECT_EQ(still.lights[0].stable_key, light_key_hash(1, "Sun", 0)) << "the sun does not cast the main shadow";
    EXPECT_FLOAT_EQ(still.settings.exposure_ev, pane_settings.exposure_ev);
    EXPECT_FLOAT_EQ(still.settings.env_intensity, pane_settings.env_intensity);
    EXPECT_EQ(lights_left_out(pane), 2u + 3u);
    EXPECT_EQ(still.rig_word, 2u + 3u);

    // The lighting card says so with the pane's frame, and clears once
    // nothing is left out.
    DisplayPanel& panel = v.s.display_panel;
    EXPECT_TRUE(panel.lights_left_out_text().empty());
    follow_main_caster(v.s, v.w, pane);
    EXPECT_EQ(panel.lights_left_out_text(), u"3 lights over the limit of 4096 2 glowing parts over the limit of 64");
    ASSERT_TRUE(panel.lc.limit_text);
    EXPECT_TRUE(panel.lc.limit_text->visible);
    follow_main_caster(v.s, v.w, RenderLights{});
    EXPECT_TRUE(panel.lights_left_out_text().empty());
    EXPECT_FALSE(panel.lc.limit_text->visible);
}

// The scene list marks the light casting the pane's main shadow; switching
// lights moves the mark with the next frame, without the list being made
// again.
TEST(PaneFrameLights, TheMainShadowMarkFollowsTheFramesLights) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_with({file_light("Sun", 1, 4), file_light("Lamp", 2, 5)}));
    push_light_plan(s.display_panel, shown_light_plan(s));
    const std::optional<LightPlanSummary>& plan = s.display_panel.scene_list.plan;
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->value, 3) << "the sun (the list's fourth light) casts the main shadow";

    struct Step {
        const char* what;
        std::vector<LightMember> members;
        std::optional<bool> rig;
        int32_t caster;  // in the list of plan_lights_of: 0 Key, 3 the sun
    };
    const Step steps[] = {
        {"the sun switched off: nothing casts it", {switched_off("Sun")}, std::nullopt, -1},
        {"the rig switched on: its key light", {switched_off("Sun")}, true, 0},
        {"the rig switched on over the sun keeps it", {}, true, 0},
        {"back as the file has it: the sun", {}, std::nullopt, 3},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        s.scene_state.light_members = step.members;
        s.scene_state.rig_lights = step.rig;
        paint_mesh(s, v.w, W, H);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->value, step.caster);
    }
}

}  // namespace
