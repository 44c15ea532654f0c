// The light card's edits of a placed light (now, or after the composition
// in flight; lost when the scene is replaced first) and the light settings
// a settings list is stripped of.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/rig/scene_hooks.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/state/control_session.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

PlacedLightEdit spot_edit() {
    PlacedLightEdit e;
    e.kind = 1;
    e.intensity = 5;
    e.cone = 0.4f;
    e.colour[1] = 0.5f;
    e.shadows = false;
    e.gobo = 3;
    return e;
}

bool settled(const ViewerState& s) { return !composition_in_flight(s); }

// The card's intensity is over the squared distance from the light to the
// scene's centre: the light stands 2 from the box's.
constexpr float kDistance2 = 4;

// The key of the frame the pane would ask for the scene as it stands: its
// camera, settings and light records (the scene's identity held fixed).
uint64_t frame_request_key(ViewerState& s) {
    const Camera camera = orbit_camera_for(s, 320, 240);
    RenderLights lights;
    const wire::RenderSettings settings =
        frame_render_settings(s.scene, s.scene_state, pane_render_settings(s, 320, 240), camera,
                              s.pane_frame.light_keys, lights);
    return view_key(1, camera, settings, lights.records, 320, 240);
}

}  // namespace

TEST(LightEdits, AnEditAppliesNowOrAfterTheCompositionInFlight) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {2, 0, 0});
    EXPECT_FALSE(apply_placed_light_edit(s, v.w, 0, spot_edit())) << "the box is no light";
    EXPECT_FALSE(apply_placed_light_edit(s, v.w, 2, spot_edit()));
    // No composition in flight: applied at once.
    ASSERT_TRUE(apply_placed_light_edit(s, v.w, 1, spot_edit()));
    const PlacedLightSpec& spec = *s.objects[1].light;
    EXPECT_EQ(spec.kind, 1);
    EXPECT_EQ(spec.intensity, 5 * kDistance2);
    EXPECT_FLOAT_EQ(spec.cone_outer, 0.4f);
    EXPECT_FLOAT_EQ(spec.cone_inner, 0.28f);
    EXPECT_EQ(spec.colour[1], 0.5f);
    EXPECT_EQ(spec.casts, 0);
    EXPECT_EQ(spec.pattern, 3u);
    ASSERT_TRUE(pump_until([&] { return settled(s); }, 20000));
    ASSERT_EQ(s.scene.lights.size(), 1u);
    EXPECT_EQ(s.scene.lights[0].intensity, 5 * kDistance2) << "the composed scene carries the edit";
    // With a composition in flight the edit waits for it.
    ASSERT_TRUE(compose_and_adopt(s, v.w, nullptr));
    PlacedLightEdit brighter = spot_edit();
    brighter.intensity = 9;
    ASSERT_TRUE(apply_placed_light_edit(s, v.w, 1, brighter));
    EXPECT_EQ(s.objects[1].light->intensity, 5 * kDistance2) << "not yet";
    ASSERT_TRUE(pump_until([&] { return settled(s) && s.objects[1].light->intensity == 9 * kDistance2; }, 20000));
    ASSERT_TRUE(pump_until([&] { return settled(s); }, 20000));
    EXPECT_EQ(s.scene.lights[0].intensity, 9 * kDistance2);
    // A replaced scene drops the waiting edit.
    ASSERT_TRUE(compose_and_adopt(s, v.w, nullptr));
    PlacedLightEdit dimmer = spot_edit();
    dimmer.intensity = 2;
    ASSERT_TRUE(apply_placed_light_edit(s, v.w, 1, dimmer));
    abandon_pending_composition(s);
    EXPECT_FALSE(composition_in_flight(s));
    EXPECT_TRUE(s.compose_continuations.empty());
    EXPECT_TRUE(s.composition.composed_objects.empty());
    pump_until([] { return false; }, 300);
    EXPECT_EQ(s.objects[1].light->intensity, 9 * kDistance2);
}

TEST(LightEdits, ControlJobsWaitingForACompositionEndWithIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {2, 0, 0});
    s.control = make_control_session();
    ASSERT_TRUE(s.control);
    const auto state_of = [&](uint64_t id) { return find_control_job(*s.control, id)->state; };

    // Replaced before it lands: the waiting job fails, one already ended
    // keeps its outcome, and the calls queued behind it are offered again.
    const uint64_t waiting = add_control_job(*s.control, "add").id;
    const uint64_t ended = add_control_job(*s.control, "add").id;
    ASSERT_TRUE(compose_and_adopt(s, v.w, nullptr));
    job_waits_for_composition(s.composition, waiting);
    job_waits_for_composition(s.composition, ended);
    job_waits_for_composition(s.composition, 0);
    update_control_job(s, ended, 1, "added");
    s.control->queue.push_back(std::make_shared<platform::ControlCall>(platform::ControlRequest{}));
    MSG m;
    while (PeekMessageW(&m, v.w, VWM_CONTROL_CALL, VWM_CONTROL_CALL, PM_REMOVE)) {
    }
    abandon_pending_composition(s);
    EXPECT_EQ(state_of(waiting), 2);
    EXPECT_EQ(find_control_job(*s.control, waiting)->message, "the scene was replaced first");
    EXPECT_EQ(state_of(ended), 1);
    EXPECT_TRUE(s.composition.waiting_jobs.empty());
    EXPECT_TRUE(PeekMessageW(&m, v.w, VWM_CONTROL_CALL, VWM_CONTROL_CALL, PM_REMOVE)) << "the queue is nudged";
    s.control->queue.clear();

    // Adopted: a job its continuation answered keeps the answer, one it did
    // not answer fails rather than running for ever.
    show_box_and_light(s, {2, 0, 0});
    const uint64_t answered = add_control_job(*s.control, "add").id;
    const uint64_t forgotten = add_control_job(*s.control, "add").id;
    ASSERT_TRUE(compose_and_adopt(s, v.w, [&] { update_control_job(s, answered, 1, "added"); }));
    job_waits_for_composition(s.composition, answered);
    job_waits_for_composition(s.composition, forgotten);
    ASSERT_TRUE(pump_until([&] { return settled(s); }, 20000));
    EXPECT_EQ(state_of(answered), 1);
    EXPECT_EQ(state_of(forgotten), 2);
    EXPECT_EQ(find_control_job(*s.control, forgotten)->message, "the scene was composed without it");
    EXPECT_TRUE(s.composition.waiting_jobs.empty());
}

TEST(LightEdits, ALightOnlyEditChangesTheShownSceneInPlaceAsAFullCompositionWould) {
    HiddenViewer v;
    ViewerState& s = v.s;
    const auto keyed_curve = [](uint8_t target) {
        Curve c = make_curve(target, 0, kPropTx);
        c.set_key(make_key(0.5f, 1));
        return c;
    };
    show_box_and_light(s, {2, 0, 0});
    // The first composition shares the box's model: a merge.
    ASSERT_TRUE(compose_and_adopt(s, v.w, nullptr));
    ASSERT_TRUE(pump_until([&] { return settled(s); }, 20000));
    struct Step {
        const char* label;
        std::function<bool()> edit;
        bool in_place;
    };
    const Step steps[] = {
        {"add", [&] { return add_light_at(s, v.w, {placed_spot, {0, 3, 0}, {0, 0, 0}, 1, std::nullopt}, "") == 2; },
         true},
        {"change", [&] { return set_object_light(s, v.w, 1, light_spec_for(placed_sun, {2, 0, 0}, {0, 0, 0}, 1, {})); },
         true},
        {"move",
         [&] {
             s.objects[2].base.m[12] = -3;
             return compose_and_adopt(s, v.w, nullptr);
         },
         true},
        {"remove",
         [&] {
             s.objects.pop_back();
             return compose_and_adopt(s, v.w, nullptr);
         },
         true},
        // The selected clip's converted keys land on the timeline a while
        // after a clip's model is composed; they move bones, not nodes.
        {"change with the clip's own keys on the timeline",
         [&] {
             Track layer = make_track("Imported: walk");
             track_curves(layer) = {keyed_curve(kTargetBone)};
             s.anim.clip_keys_layer = layer;
             s.animation.tracks = {layer};
             return set_object_light(s, v.w, 1, light_spec_for(placed_spot, {2, 0, 0}, {0, 0, 0}, 1, {}));
         },
         true},
        {"change with keys of the user's",
         [&] {
             Track mine = make_track("Mine");
             track_curves(mine) = {keyed_curve(kTargetBone)};
             s.animation.tracks.push_back(mine);
             return set_object_light(s, v.w, 1, light_spec_for(placed_point, {2, 0, 0}, {0, 0, 0}, 1, {}));
         },
         false},
        {"change with the box moved",
         [&] {
             s.objects[0].t = {0, 1, 0};
             return set_object_light(s, v.w, 1, light_spec_for(placed_point, {2, 0, 0}, {0, 0, 0}, 1, {}));
         },
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        const Vec3* geometry = s.scene.positions.data();
        const uint64_t content = s.scene_content_serial, adopted = s.composition.adopted_count;
        ASSERT_TRUE(step.edit());
        ASSERT_TRUE(pump_until([&] { return settled(s); }, 20000));
        EXPECT_EQ(s.composition.adopted_count, adopted + 1) << "an adoption like any other";
        EXPECT_GT(s.scene_content_serial, content);
        EXPECT_EQ(s.scene.positions.data() == geometry, step.in_place) << "the geometry is kept only in place";
        EXPECT_EQ(s.composition.composed_objects.size(), s.objects.size());
        // What a full composition of the same list would show.
        const uint64_t kept = frame_request_key(s);
        Scene shown = std::move(s.scene);
        Scene full = compose_scene(s.objects).value();
        ASSERT_EQ(shown.lights.size(), full.lights.size());
        for (size_t k = 0; k < full.lights.size(); ++k) {
            EXPECT_EQ(shown.lights[k].name, full.lights[k].name);
            EXPECT_EQ(shown.lights[k].node, full.lights[k].node);
            EXPECT_EQ(shown.lights[k].intensity, full.lights[k].intensity);
        }
        EXPECT_EQ(shown.light_nodes, full.light_nodes);
        ASSERT_EQ(shown.nodes.size(), full.nodes.size());
        for (size_t n = 0; n < full.nodes.size(); ++n) EXPECT_EQ(shown.nodes[n].name, full.nodes[n].name);
        s.scene = std::move(full);
        EXPECT_EQ(frame_request_key(s), kept) << "the same frame request";
        s.scene = std::move(shown);
    }
}
