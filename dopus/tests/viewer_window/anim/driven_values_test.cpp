// Driven values and animated settings moving the panel of a real viewer
// window: toggles and sliders against their thresholds, rig-light
// fields, placed lights updated once with the last value winning, the
// settings channels gathered at the playhead, and the clip-measuring job.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/scene/pose.h"
#include "viewer_window/anim/clip_placement.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/anim_follow_ups.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

constexpr int32_t kExposureSlider = 5;
constexpr int32_t kKeyLightToggle = kLightToggleBase;
constexpr int32_t kFileLightsToggle = 502;

float value_of(ViewerState& s, int32_t id) {
    ControlValue v;
    EXPECT_TRUE(s.display_panel.control_value(id, v)) << id;
    return v.value;
}

HWND window_with_cards() {
    HWND w = make_viewer_window(0, 800, 600);
    if (!w) return nullptr;
    DisplayPanel& p = viewer_state_of(w)->display_panel;
    // The floor, lighting, tone and shading cards are built when first opened.
    for (int32_t card : {10, 14, 15, 27}) {
        p.toggle_popup(card, 0);
        p.close_popup();
    }
    return w;
}

TEST(DrivenValues, ControlsMoveOnlyPastTheirThresholds) {
    HWND w = window_with_cards();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ControlValue probe;
    ASSERT_TRUE(s.display_panel.control_value(kExposureSlider, probe) && !probe.is_toggle && !probe.is_choice);
    ASSERT_TRUE(s.display_panel.control_value(kKeyLightToggle, probe) && probe.is_toggle);
    // Start from known values: the key light off, exposure 0.
    apply_driven_values(s, w, {{kExposureSlider, 0}});
    if (value_of(s, kKeyLightToggle) >= 0.5f) apply_driven_values(s, w, {{kKeyLightToggle, 0}});
    ASSERT_LT(value_of(s, kKeyLightToggle), 0.5f);

    struct Case {
        const char* what;
        int32_t id;
        float value;
        uint32_t pressed;
        float after;
    };
    const Case cases[] = {
        {"a toggle driven to 0.49 stays off", kKeyLightToggle, 0.49f, 0, 0},
        {"to 0.51 it is pressed once", kKeyLightToggle, 0.51f, 1, 1},
        {"from on to 0.9 nothing is pressed", kKeyLightToggle, 0.9f, 0, 1},
        // A switch the card flips itself on the press is flipped once.
        {"the file's lights driven off", kFileLightsToggle, 0, 1, 0},
        {"and on again", kFileLightsToggle, 1, 1, 1},
        {"a slider moved by 0.000001 is not pressed", kExposureSlider, 0.000001f, 0, 0},
        {"moved by 0.5 it is", kExposureSlider, 0.5f, 1, 0.5f},
        {"a light id past its lights is a control the panel lacks", kDrivenRigLightBase + 0x30, 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrivenOutcome out = apply_driven_values(s, w, {{c.id, c.value}});
        EXPECT_EQ(out.pressed, c.pressed);
        if (c.after >= 0) { EXPECT_FLOAT_EQ(value_of(s, c.id), c.after); }
    }
    DestroyWindow(w);
}

TEST(DrivenValues, RigLightsAndPlacedLights) {
    HWND w = window_with_cards();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const int32_t fill = kDrivenRigLightBase + 16 * 1;
    DrivenOutcome out = apply_driven_values(s, w, {{fill + 0, 1}, {fill + 4, 2.5f}, {fill + 8, 0.25f}});
    EXPECT_TRUE(out.rig_lights);
    const RigLightOverride& l = s.display_panel.lighting.rig.lights[1];
    EXPECT_TRUE(l.on);
    EXPECT_FLOAT_EQ(l.intensity, 2.5f);
    EXPECT_FLOAT_EQ(l.color[2], 0.25f);
    // The same values again change nothing.
    EXPECT_FALSE(apply_driven_values(s, w, {{fill + 4, 2.5f}}).rig_lights);

    // A placed spot light, object id 7.
    SceneObjectSource light;
    light.id = 7;
    light.name = "Light";
    light.light = PlacedLightSpec{};
    light.light->kind = placed_spot;
    light.scene = make_light_scene(*light.light);
    s.objects.push_back(light);
    s.content_kind = ContentKind::model;
    const int32_t spot = kDrivenSceneLightBase + 16 * 7;
    out = apply_driven_values(s, w, {{spot + 0, 1}, {spot + 4, 0.8f}, {spot + 0, 3}, {spot + 5, -2}});
    ASSERT_EQ(out.scene_lights, 1u);  // one light, rebuilt once
    const PlacedLightSpec& got = *s.objects[0].light;
    EXPECT_FLOAT_EQ(got.intensity, 3);  // the last of the channel wins
    EXPECT_FLOAT_EQ(got.cone_outer, 0.8f);
    EXPECT_FLOAT_EQ(got.cone_inner, 0.56f);
    EXPECT_FLOAT_EQ(got.range, 0);  // never below 0
    // Light id 0 and channel 7 are no scene-light updates.
    EXPECT_EQ(apply_driven_values(s, w, {{kDrivenSceneLightBase + 3, 1}, {spot + 7, 1}}).scene_lights, 0u);
    DestroyWindow(w);
}

Track control_track(const char* name, int32_t id, std::vector<std::pair<float, float>> keys, bool enabled = true,
                    float weight = 1) {
    Track t = make_track(name);
    t.enabled = enabled;
    t.weight = weight;
    Curve& c = track_curve(t, kTargetControl, id, kPropValue);
    for (const auto& [time, value] : keys) c.set_key(make_key(time, value, kInterpLinear));
    return t;
}

TEST(AnimatedSettings, ChannelsAtThePlayheadMoveThePanel) {
    // Gathering: ids in first-seen order, once each; channels without keys,
    // switched-off and weightless tracks give nothing.
    const std::vector<Track> tracks = {
        control_track("a", 5, {{0, 0}, {1, 2}}), control_track("b", 77, {}),
        control_track("c", 5, {{0, 0}, {1, 2}}), control_track("d", 9, {{0, 4}}, false),
        control_track("e", 11, {{0, 4}}, true, 0), control_track("f", 12, {{0, 1}, {2, 3}}),
    };
    const auto pairs = animated_setting_values(tracks, 0.5f);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, 5);
    EXPECT_NEAR(pairs[0].second, 1.0f, 1e-4f);
    EXPECT_EQ(pairs[1].first, 12);
    EXPECT_NEAR(pairs[1].second, 1.5f, 1e-4f);

    HWND w = window_with_cards();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    // Only a channel without keys and no drivers: nothing is done or measured.
    s.animation.tracks = {control_track("empty", kExposureSlider, {})};
    s.settings_apply_last_us = 777;
    apply_animated_settings(s, w);
    EXPECT_EQ(s.settings_apply_last_us, 777u);

    // The exposure keyed from 0 to 2 over a second: the panel follows the
    // playhead.
    s.animation.tracks = {control_track("Settings", kExposureSlider, {{0, 0}, {1, 2}})};
    for (const auto& [t, want] : std::vector<std::pair<double, float>>{{0.25, 0.5f}, {0.75, 1.5f}, {2.0, 2.0f}}) {
        s.anim_time = t;
        apply_animated_settings(s, w);
        EXPECT_NEAR(value_of(s, kExposureSlider), want, 1e-3f) << t;
        EXPECT_FALSE(s.settings_apply_busy);
    }
    EXPECT_GE(s.settings_apply_max_us, s.settings_apply_last_us);
    // Busy: a nested application does nothing.
    s.settings_apply_busy = true;
    s.anim_time = 0;
    apply_animated_settings(s, w);
    EXPECT_NEAR(value_of(s, kExposureSlider), 2.0f, 1e-3f);
    s.settings_apply_busy = false;
    DestroyWindow(w);
}

// A one-bone figure a unit tall whose root walks `travel` units along x
// over one second.
Scene walking_figure(float travel) {
    Scene s;
    s.bounds = Bounds{-0.1f, 0, 0, 0.1f, 1, 0};
    s.positions = SharedVec<Vec3>(std::vector<Vec3>{{-0.1f, 0, 0}, {0.1f, 0, 0}, {0, 1, 0}});
    s.indices = SharedVec<uint32_t>(std::vector<uint32_t>{0, 1, 2});
    Bone root;
    root.name = "root";
    s.bones.push_back(root);
    SkinInfluence whole;
    whole.weights[0] = 1;
    s.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>(3, whole));
    AnimClip clip;
    clip.name = "walk";
    clip.duration = 1;
    clip.frame_count = 31;
    std::vector<BonePose> poses(31);
    for (uint32_t f = 0; f < 31; ++f) poses[f].translation = {travel * float(f) / 30.0f, 0, 0};
    clip.poses = SharedVec<BonePose>(std::move(poses));
    s.clips.push_back(clip);
    return s;
}

TEST(ClipPlacing, PlaceModesAndTheMeasuringJob) {
    struct Case {
        const char* what;
        float travel;
        ClipPlace place;
        bool travels;
    };
    const Case cases[] = {
        {"root motion kept: never taken out", 3, ClipPlace::keep_motion, false},
        {"on the spot: always taken out", 0, ClipPlace::on_the_spot, true},
        {"as it moves: a walk across the floor", 3, ClipPlace::as_it_moves, true},
        {"as it moves: a clip on the spot", 0, ClipPlace::as_it_moves, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<ClipPlacement> r = measure_clip_placement(walking_figure(c.travel), c.place, {1, 2, 3, 4, 5, 0x100});
        EXPECT_EQ(r->travels != 0, c.travels);
        EXPECT_EQ(r->placement[0], 1u);
        EXPECT_EQ(r->placement[5] & 0xFF, uint64_t(c.place));
        EXPECT_EQ(r->placement[5] & ~uint64_t(0xFF), 0x100u);
        EXPECT_EQ(r->clip.frame_count, 31u);
        EXPECT_LE(r->end_bounds[0], r->end_bounds[3]);  // a box at the last frame
    }
}

struct Answer {
    int calls = 0;
    bool ok = false;
    Bounds box;
};

ClipPlaceDone answer_into(Answer& a) {
    return [&a](ViewerState&, HWND, const Bounds& box, bool ok) {
        ++a.calls;
        a.ok = ok;
        a.box = box;
    };
}

// place_clip through its job and the window's landing: the measured clip
// goes into the model, the latest of two requests answers the waiters of
// both, a model changed under the job is measured again three times and
// then answered false, and the card's travel toggle follows a clip-decided
// placement of the current clip until the user sets it.
TEST(ClipPlacing, TheLatestAnswerCallsEveryWaiterAndAStaleModelIsTriedThreeTimes) {
    HWND w = make_viewer_window(0, 200, 100);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = walking_figure(3);
    s.content_kind = ContentKind::model;
    s.current_clip = 0;
    ClipPlacing& p = s.clip_place;

    // A clip the model does not have answers at once.
    Answer none;
    place_clip(s, w, 5, ClipPlace::on_the_spot, answer_into(none));
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(p.placing);

    // Two in a row: the first answer is stale, the second calls both.
    Answer first, second;
    const uint64_t revision = s.scene.revision;
    place_clip(s, w, 0, ClipPlace::keep_motion, answer_into(first));
    place_clip(s, w, 0, ClipPlace::as_it_moves, answer_into(second));
    EXPECT_TRUE(p.placing);
    ASSERT_TRUE(pump_until([&] { return second.calls > 0; }, 10000));
    pump_until([] { return false; }, 200);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_TRUE(first.ok && second.ok);
    EXPECT_TRUE(second.box.valid()) << "the model's box at the clip's end";
    EXPECT_FALSE(p.placing);
    EXPECT_NE(s.scene.clips[0].root_motion_bone, -1) << "the walk travels: its root motion went into the root track";
    EXPECT_NE(s.scene.revision, revision);
    if (const ui::Toggle* in_place = s.display_panel.tc.play_in_place) {
        EXPECT_TRUE(in_place->on) << "it plays on the spot";
    }

    // The model changes under each job: three tries, then false. Messages
    // are handled one at a time so that the model changes right after each
    // new try is sent out, before its answer can be handled (a fast answer
    // handled in the same batch would find the model unchanged).
    Answer stale;
    place_clip(s, w, 0, ClipPlace::on_the_spot, answer_into(stale));
    ++s.scene.revision;
    uint64_t sent = p.generation;
    int tries = 1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (stale.calls == 0 && std::chrono::steady_clock::now() < until) {
        MSG msg{};
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        if (p.generation != sent && p.placing) {
            sent = p.generation;
            ++tries;
            ++s.scene.revision;
        }
    }
    EXPECT_EQ(tries, 3) << "the first try and two more";
    EXPECT_EQ(stale.calls, 1);
    EXPECT_FALSE(stale.ok);
    EXPECT_FALSE(stale.box.valid());
    EXPECT_EQ(p.retries, 0u);

    // A waiter of a cancelled placement hears false; the late answer is
    // dropped.
    Answer cancelled;
    place_clip(s, w, 0, ClipPlace::keep_motion, answer_into(cancelled));
    cancel_clip_placement(s);
    EXPECT_EQ(cancelled.calls, 1);
    EXPECT_FALSE(cancelled.ok);
    const uint64_t before = s.scene.revision;
    pump_until([] { return false; }, 300);
    EXPECT_EQ(s.scene.revision, before) << "a cancelled placement's answer changes nothing";
    DestroyWindow(w);
}

// "Play in place" on takes the walk's root motion out of the clip, so the
// model walks on the spot; off puts it back and the model travels.
TEST(ClipPlacing, PlayInPlaceTakesTheRootMotionOut) {
    HWND w = make_viewer_window(0, 200, 100);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = walking_figure(3);
    s.content_kind = ContentKind::model;
    s.current_clip = 0;
    ui::Toggle* toggle = s.display_panel.tc.play_in_place;
    ASSERT_NE(toggle, nullptr);
    for (const bool on : {true, false, true}) {
        SCOPED_TRACE(on);
        toggle->on = on;
        const uint64_t g = s.clip_place.generation;
        ASSERT_TRUE(place_clip_in_place(s, w));
        ASSERT_TRUE(pump_until([&] { return s.clip_place.generation != g && !s.clip_place.placing; }, 10000));
        EXPECT_EQ(s.scene.clips[0].root_motion_bone != -1, on);
        const Bounds end = posed_bounds(s.scene, 0, s.scene.clips[0].duration);
        EXPECT_EQ(end.max_x > 2.0f, !on) << "where the model stands at the clip's end";
        EXPECT_EQ(toggle->on, on) << "a placement the user chose leaves the toggle alone";
    }
    DestroyWindow(w);
}

}  // namespace

namespace {

// Card values are keyed into the layer named "Settings", made when missing
// and found again (the last of that name) when not; never into whatever
// layer comes first, and never into a list a copy still shares.
TEST(AnimatedSettings, CardKeysGoToTheSettingsLayer) {
    HWND w = window_with_cards();
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.animation.tracks = {control_track("Walk", 99, {{0, 1}})};
    EXPECT_EQ(settings_track(s.animation, kExposureSlider, false), nullptr);
    EXPECT_EQ(s.animation.tracks.size(), 1u) << "a look without create adds nothing";

    // The first key of a card control goes to a new "Settings" layer.
    Curve* keyed_curve = settings_track(s.animation, kExposureSlider, true);
    ASSERT_NE(keyed_curve, nullptr);
    keyed_curve->set_key(make_key(0.5f, 1.0f));
    const int32_t keyed = kExposureSlider;
    ASSERT_EQ(s.animation.tracks.size(), 2u);
    EXPECT_EQ(track_curves(s.animation.tracks[0]).size(), 1u) << "the first layer is left alone";
    EXPECT_EQ(s.animation.tracks[1].name, "Settings");
    Curve* found = settings_track(s.animation, keyed, false);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->keys.size(), 1u);
    EXPECT_EQ(settings_track(s.animation, keyed, true), found) << "found again, not made twice";
    EXPECT_EQ(settings_track(s.animation, 99, false), nullptr) << "the Walk layer's channel is not a Settings one";
    // A history copy keeps its keys when the window's layer is written.
    const std::vector<Track> kept = s.animation.tracks;
    settings_track(s.animation, keyed, false)->set_key(make_key(1.0f, 2.0f));
    EXPECT_EQ(track_curves(kept[1]).front().keys.size(), 1u);

    // A later "Settings" layer is the one used.
    s.animation.tracks.push_back(make_track("Settings"));
    EXPECT_EQ(settings_track(s.animation, keyed, false), nullptr);
    Curve* made = settings_track(s.animation, keyed, true);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->keys.empty());
    EXPECT_EQ(track_curves(s.animation.tracks[2]).size(), 1u);
    DestroyWindow(w);
}

}  // namespace

namespace {

// Choosing a clip on the clip card places it: a second clip that walks
// across the floor, chosen while the user has not set the travel toggle,
// has its root motion taken out so the model walks on the spot.
TEST(ClipPlacing, AClipChosenOnTheCardIsPlacedAsItMoves) {
    HWND w = make_viewer_window(0, 200, 100);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    s.scene = walking_figure(0);
    Scene walk = walking_figure(3);
    walk.clips[0].name = "walk across";
    s.scene.clips.push_back(walk.clips[0]);
    s.content_kind = ContentKind::model;
    s.current_clip = 0;
    ASSERT_FALSE(s.clip_place.travel_pinned);
    ASSERT_EQ(s.scene.clips[1].root_motion_bone, -1);
    const uint64_t g = s.clip_place.generation;
    ASSERT_TRUE(apply_panel_action(s, w, 0x18000 + 1));
    EXPECT_EQ(s.current_clip, 1);
    ASSERT_TRUE(pump_until([&] { return s.clip_place.generation != g && !s.clip_place.placing; }, 10000));
    EXPECT_NE(s.scene.clips[1].root_motion_bone, -1) << "the walk travels: its root motion went into the root track";
    const Bounds end = posed_bounds(s.scene, 1, s.scene.clips[1].duration);
    EXPECT_LT(end.max_x, 2.0f) << "the model stays where it stood";
    DestroyWindow(w);
}

}  // namespace
