// The light card's values of a placed light, relative to the scene, and
// back: the kind switch's sizes, a sun's absolute intensity, the pattern of
// spots only, the card's values in a large scene taking back what they
// showed, and the keys a changed light leaves on the timeline.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/anim/driven_values.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cards/light_card_values.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

PlacedLightSpec light_of(uint8_t kind) {
    PlacedLightSpec l;
    l.kind = kind;
    l.intensity = 18;
    l.range = 7;
    l.cone_inner = 0.21f, l.cone_outer = 0.3f;
    l.radius = 0.2f;
    l.width = l.height = 0.6f;
    l.direction[0] = 0, l.direction[1] = -1, l.direction[2] = 0;
    l.pattern = kind == placed_spot ? 3 : 0;
    return l;
}

TEST(LightCardValues, TheCardShowsALightRelativeToTheScene) {
    // Distance 3 from the centre, scene radius 2.
    const struct {
        uint8_t kind;
        float intensity, size;
    } rows[] = {
        {placed_point, 2.0f, 0.1f},  // 18 / 3², radius 0.2 / 2
        {placed_spot, 2.0f, 0.1f},
        {placed_sun, 18.0f, 0.1f},   // a sun's intensity is absolute
        {placed_area, 2.0f, 0.15f},  // half the width over the radius
    };
    for (const auto& row : rows) {
        const PlacedLightEdit e = spec_to_light_edit(light_of(row.kind), 3, 2);
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_FLOAT_EQ(e.intensity, row.intensity) << int(row.kind);
        EXPECT_FLOAT_EQ(e.size, row.size) << int(row.kind);
        EXPECT_FLOAT_EQ(e.cone, 0.3f);
    }
    // Scales that vanish are held at 0.0001.
    EXPECT_FLOAT_EQ(spec_to_light_edit(light_of(placed_point), 0, 0).size, 0.2f / 1e-4f);
}

TEST(LightCardValues, ALightAboutToStandAtAPointIsShownForThatPoint) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // A scene of radius 5 about the origin.
    s.scene.bounds = Bounds{-3, -4, 0, 3, 4, 0};
    const struct {
        uint8_t kind;
        Vec3 point;
        float intensity, size;
    } rows[] = {
        {placed_point, {0, 0, 10}, 0.18f, 0.04f},  // 18 / 10², 0.2 / 5
        {placed_spot, {6, 8, 0}, 0.18f, 0.04f},
        {placed_sun, {0, 0, 10}, 18.0f, 0.04f},    // a sun's intensity is absolute
        {placed_point, {0, 0, 0}, 18.0f / 1e-8f, 0.04f},  // at the centre: 0.0001 away
    };
    for (const auto& row : rows) {
        const PlacedLightEdit e = light_edit_at_point(s, light_of(row.kind), row.point);
        EXPECT_FLOAT_EQ(e.intensity, row.intensity) << int(row.kind);
        EXPECT_FLOAT_EQ(e.size, row.size) << int(row.kind);
    }
    // Without a model the point stands the scene's radius away.
    s.scene.bounds = Bounds{};
    const PlacedLightEdit e = light_edit_at_point(s, light_of(placed_point), Vec3{0, 0, 10});
    const float r = 0.2f / e.size;
    EXPECT_FLOAT_EQ(e.intensity, 18 / (r * r));
}

TEST(LightCardValues, AnEditMakesTheSpecTheCardDescribes) {
    struct Row {
        const char* what;
        uint8_t from;
        int32_t kind;
        float size, intensity;
        int32_t gobo;
        // expected
        uint8_t kind_is;
        float radius, width, intensity_is;
        uint32_t pattern;
    };
    // Distance 3, radius 2.
    const Row rows[] = {
        {"a point grows", placed_point, 0, 0.25f, 1, 0, placed_point, 0.5f, 1.0f, 9, 0},
        {"a small light becomes an area", placed_point, 3, 0.1f, 2, 0, placed_area, 0.8f, 1.6f, 18, 0},
        {"a large one stays large", placed_point, 3, 0.3f, 2, 0, placed_area, 0.6f, 1.2f, 18, 0},
        {"an area becomes a point", placed_area, 0, 0.3f, 2, 0, placed_point, 0.08f, 0.16f, 18, 0},
        {"a small area becomes a spot", placed_area, 1, 0.1f, 2, 4, placed_spot, 0.2f, 0.4f, 18, 4},
        {"a sun keeps its intensity", placed_sun, 2, 0.1f, 5, 0, placed_sun, 0.2f, 0.6f, 5, 0},
        {"a sun made a point is scaled", placed_sun, 0, 0.1f, 5, 0, placed_point, 0.2f, 0.4f, 45, 0},
        {"a kind past area is an area", placed_area, 7, 0.15f, 2, 0, placed_area, 0.2f, 0.6f, 18, 0},
        {"no pattern for a point", placed_point, 0, 0.1f, 2, 4, placed_point, 0.2f, 0.6f, 18, 0},
        {"no picture pattern for a spot", placed_spot, 1, 0.1f, 2, 1, placed_spot, 0.2f, 0.6f, 18, 0},
    };
    for (const Row& row : rows) {
        const PlacedLightSpec before = light_of(row.from);
        PlacedLightEdit e = spec_to_light_edit(before, 3, 2);
        e.kind = row.kind;
        e.size = row.size;
        e.intensity = row.intensity;
        e.gobo = row.gobo;
        const PlacedLightSpec l = spec_from_light_edit(before, e, 3, 2);
        EXPECT_EQ(l.kind, row.kind_is) << row.what;
        EXPECT_FLOAT_EQ(l.radius, row.radius) << row.what;
        EXPECT_FLOAT_EQ(l.width, row.width) << row.what;
        EXPECT_FLOAT_EQ(l.height, row.width) << row.what;
        EXPECT_FLOAT_EQ(l.intensity, row.intensity_is) << row.what;
        EXPECT_EQ(l.pattern, row.pattern) << row.what;
        EXPECT_EQ(l.range, 7) << row.what << ": the range stays";
        EXPECT_EQ(l.direction[1], -1) << row.what << ": the aim stays";
    }
    // A cone from the card opens the inner cone to 0.7 of it.
    PlacedLightEdit e = spec_to_light_edit(light_of(placed_spot), 3, 2);
    e.cone = 0.5f;
    const PlacedLightSpec spot = spec_from_light_edit(light_of(placed_spot), e, 3, 2);
    EXPECT_FLOAT_EQ(spot.cone_outer, 0.5f);
    EXPECT_FLOAT_EQ(spot.cone_inner, 0.35f);
}

TEST(LightCardValues, WhatTheCardShowsUnchangedKeepsTheLightsOwnValues) {
    // Scales whose round trips round: an edit of the colour alone must
    // give back the light bit for bit but for its colour.
    for (const uint8_t kind : {placed_point, placed_spot, placed_sun, placed_area}) {
        PlacedLightSpec before = light_of(kind);
        before.intensity = 36113.7f;
        before.radius = 5.3f, before.width = before.height = 138.6f;
        PlacedLightEdit e = spec_to_light_edit(before, 190.03f, 173.2f);
        e.colour[1] = 0.25f;
        PlacedLightSpec want = before;
        want.colour[1] = 0.25f;
        EXPECT_EQ(spec_from_light_edit(before, e, 190.03f, 173.2f), want) << int(kind);
    }
}

// A box of radius 100 with an area light placed over it as "add light"
// places one: its width (0.8 of the radius) and intensity (its squared
// distance) are far outside the card's sliders in absolute terms.
void show_large_box_and_area_light(ViewerState& s) {
    s.objects.clear();
    SceneObjectSource box, lamp;
    box.path = L"a.obj";
    box.name = "a.obj";
    box.scene = box_mesh({-100, -100, -100}, {100, 100, 100});
    const Vec3 place{260, 200, 0};
    lamp.name = "Area light";
    lamp.light = light_spec_for(placed_area, place, {0, 0, 0}, 173.2f, std::nullopt);
    lamp.scene = make_light_scene(*lamp.light);
    lamp.base.m[12] = place.x, lamp.base.m[13] = place.y, lamp.base.m[14] = place.z;
    s.objects.push_back(std::move(box));
    s.objects.push_back(std::move(lamp));
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
    s.composition.composed_objects = s.objects;
}

TEST(LightCardValues, ASwitchOnTheCardOfALargeScenesLightKeepsItsSizeAndIntensity) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_large_box_and_area_light(s);
    const PlacedLightSpec before = *s.objects[1].light;
    ASSERT_GT(before.width, 1.0f);
    ASSERT_GT(before.intensity, 4096.0f);
    sync_outliner(s, v.w);
    DisplayPanel& panel = s.display_panel;
    ASSERT_TRUE(panel.scene_tree);
    panel.scene_tree->primary_id = 1;
    sync_outliner(s, v.w);
    ASSERT_TRUE(panel.light_edit_shown);
    EXPECT_NEAR(panel.lists.light_size->value, 0.4f, 1e-4f) << "half its side over the scene's radius";
    EXPECT_NEAR(panel.lists.light_brightness->value, 1.0f, 1e-4f);
    // The shadow switch: the light changes in that alone.
    ASSERT_TRUE(apply_panel_action(s, v.w, scene_ids::kShadow));
    ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
    PlacedLightSpec want = before;
    want.casts = before.casts ? 0 : 1;
    EXPECT_EQ(*s.objects[1].light, want);
}

float key_at(ViewerState& s, int32_t channel_id, float time) {
    Curve* c = settings_track(s.animation, channel_id, false);
    if (!c) return NAN;
    for (const CurveKey& k : c->keys)
        if (k.time == time) return k.value;
    return NAN;
}

TEST(LightCardValues, AChangedLightIsKeyedOnlyInTheChannelsThatMoved) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {2, 0, 0});
    const int32_t id = s.objects[1].id;
    const auto channel = [&](int32_t i) { return kDrivenSceneLightBase + 16 * id + i; };
    const auto settle = [&] { ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000)); };

    // The timeline card closed and no channel yet: nothing is keyed.
    PlacedLightSpec l = *s.objects[1].light;
    l.colour[0] = 0.5f;
    ASSERT_TRUE(set_object_light(s, v.w, 1, l));
    settle();
    for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(settings_track(s.animation, channel(i), false), nullptr) << i;

    // Open: the colour's two changed components, and nothing else.
    s.display_panel.timeline_dock_wanted = true;
    s.anim_time = 0.5;
    l.colour[1] = 0.25f, l.colour[2] = 0.125f;
    ASSERT_TRUE(set_object_light(s, v.w, 1, l));
    settle();
    EXPECT_EQ(settings_track(s.animation, channel(1), false), nullptr) << "red did not change";
    EXPECT_EQ(key_at(s, channel(2), 0.5f), 0.25f);
    EXPECT_EQ(key_at(s, channel(3), 0.5f), 0.125f);
    for (int32_t i : {0, 4, 5, 6}) EXPECT_EQ(settings_track(s.animation, channel(i), false), nullptr) << i;
    EXPECT_EQ(settings_track(s.animation, channel(2), false)->keys[0].interpolation, kInterpBezier);

    // Closed again: a channel that exists is still keyed; an area light's
    // size is its width.
    s.display_panel.timeline_dock_wanted = false;
    s.anim_time = 1.0;
    l.colour[2] = 1;
    l.kind = placed_area;
    l.width = l.height = 0.9f;
    ASSERT_TRUE(set_object_light(s, v.w, 1, l));
    settle();
    EXPECT_EQ(key_at(s, channel(3), 1.0f), 1.0f);
    EXPECT_EQ(settings_track(s.animation, channel(6), false), nullptr) << "no new channel while the card is closed";

    // The animated values being applied change the light: no keys.
    s.display_panel.timeline_dock_wanted = true;
    s.settings_apply_busy = true;
    l.intensity = 3;
    ASSERT_TRUE(set_object_light(s, v.w, 1, l));
    settle();
    s.settings_apply_busy = false;
    EXPECT_EQ(settings_track(s.animation, channel(0), false), nullptr);
}

}  // namespace
