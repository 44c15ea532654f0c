/*
 * Feeds hand-made scenes to the light table builders and checks the records, keys and scores that
 * come back. The scene's lights join three rig lights, and records, keys and nodes in RenderLights
 * run in parallel, so a key's index is also its record's. LightPlan brings the switches and the
 * members that override single lights. LightKeyTable carries scores and fades from one frame to
 * the next, which is why some tests pass the same table repeatedly; the one-shot builder takes
 * none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/light_table.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// The source picks the pool a light competes in: 1 is counted with the file's lights and 2 with
// the glowing parts. Rig lights use 0 in their keys.
SceneLight light_named(std::string name, uint32_t source, float intensity, Vec3 position = {0, 0, -1}) {
    SceneLight l;
    l.name = std::move(name);
    l.source = source;
    l.intensity = intensity;
    l.position = position;
    return l;
}

// Eye on the target: every light is in view and its score is its brightness
// over its squared distance from the eye.
Camera open_camera() { return Camera{}; }

// With all rig lights on, the three rig records come first in the output, so the scene's own
// records begin at index 3.
LightRigRecord studio_rig() {
    LightRigRecord rig;
    rig.master = true;
    for (RigLightOverride& l : rig.lights) l.on = true;
    return rig;
}

// Returns a pointer into out.records, to be looked up again once the same output is rebuilt, or
// null when no record has the key.
const wire::LightRecord* record_of(const RenderLights& out, const LightKey& key) {
    for (size_t i = 0; i < out.records.size(); ++i)
        if (out.keys[i] == key) return &out.records[i];
    return nullptr;
}

// A nullopt leaves that switch as it was, while true or false overrides it. The index tells apart
// lights that share a source and a name.
LightMember member(uint32_t source, std::string name, int32_t index, std::optional<bool> enabled,
                   std::optional<bool> casts) {
    LightMember m;
    m.source = source;
    m.name = std::move(name);
    m.index = index;
    m.enabled = enabled;
    m.casts = casts;
    return m;
}

}  // namespace

TEST(LightTable, CapacityAndLeftOutCounts) {
    Scene scene;
    for (int i = 0; i < 100; ++i) scene.lights.push_back(light_named("glow", 2, 1));
    for (int i = 0; i < 5000; ++i) scene.lights.push_back(light_named("lamp", 1, 1));
    // Lights already dropped before the table is built are added to the left-out totals.
    scene.lights_dropped = 3;
    scene.glowing_parts_dropped = 2;
    RenderLights out;
    build_render_lights_once(scene, studio_rig(), LightPlan{}, open_camera(), false, 0, out);
    EXPECT_EQ(out.records.size(), 4096u);
    EXPECT_EQ(out.keys.size(), 4096u);
    EXPECT_EQ(out.nodes.size(), 4096u);
    // Of 4096 slots the rig takes 3 and the glowing parts at most 64, which leaves 4029 for the
    // file's 5000 lights. That makes 971 left out plus 3 dropped; for the glowing parts it is 100
    // - 64 = 36 plus 2.
    EXPECT_EQ(out.file_left_out, 5000u - 4029u + 3u);
    EXPECT_EQ(out.glowing_left_out, 36u + 2u);
}

TEST(LightTable, StableKeys) {
    Scene scene;
    scene.lights = {light_named("Lamp", 1, 1), light_named("Lamp", 1, 1), light_named("Lamp", 2, 1)};
    RenderLights a, b;
    build_render_lights_once(scene, studio_rig(), LightPlan{}, open_camera(), false, 0, a);
    ASSERT_EQ(a.records.size(), 6u);
    // The last part of the key counts lights of equal source and name in list order, so two lamps
    // of one file get 0 and 1.
    const wire::LightRecord* first = record_of(a, {1, "Lamp", 0});
    const wire::LightRecord* second = record_of(a, {1, "Lamp", 1});
    const wire::LightRecord* glowing = record_of(a, {2, "Lamp", 0});  // its own family counts afresh
    ASSERT_TRUE(first && second && glowing);
    EXPECT_NE(first->stable_key, second->stable_key);
    EXPECT_NE(first->stable_key, glowing->stable_key);
    EXPECT_NE(first->stable_key & 0x80000000u, 0u);
    EXPECT_EQ(a.records[0].stable_key, light_key_hash(0, "Key", 0));

    Scene again = scene;  // the same file loaded again
    build_render_lights_once(again, studio_rig(), LightPlan{}, open_camera(), false, 0, b);
    // The keys depend on the content and order of the lights, not on the Scene instance. The
    // pointer from the first build still holds because the second wrote to another output.
    EXPECT_EQ(record_of(b, {1, "Lamp", 1})->stable_key, second->stable_key);
}

TEST(LightTable, RigOnlyAndSwitches) {
    Scene scene;
    scene.lights = {light_named("Lamp", 1, 1), light_named("Bulb", 1, 1)};
    LightPlan plan;
    // Lamp is switched off, Bulb only loses its shadow, and Key loses both.
    plan.members = {member(1, "Lamp", 0, false, std::nullopt), member(1, "Bulb", 0, std::nullopt, false),
                    member(0, "Key", 0, false, false)};
    RenderLights out;
    build_render_lights_once(scene, studio_rig(), plan, open_camera(), true, 0, out);
    ASSERT_EQ(out.records.size(), 3u);
    // Bit 0 means lit and bit 1 means casting a shadow, so 3 is a Key with both.
    EXPECT_EQ(out.records[0].flags, 3u);  // the rig-only byte ignores every member

    build_render_lights_once(scene, studio_rig(), plan, open_camera(), false, 0, out);
    // A light that is switched off keeps its record, so there are still 3 + 2 of them.
    ASSERT_EQ(out.records.size(), 5u);
    EXPECT_EQ(out.records[0].flags, 0u);  // Key off, no shadow
    EXPECT_EQ(out.records[0].intensity, 0.0f);  // and dark: the helper lights by intensity alone
    EXPECT_EQ(out.records[1].flags, 1u);
    EXPECT_EQ(record_of(out, {1, "Lamp", 0})->flags & 1u, 0u);
    EXPECT_EQ(record_of(out, {1, "Lamp", 0})->intensity, 0.0f);
    EXPECT_EQ(record_of(out, {1, "Bulb", 0})->flags, 1u);  // lit, shadow switched off

    // With no members left, the two plan switches alone must darken both groups.
    plan.members.clear();
    plan.rig = false;
    plan.file = false;
    build_render_lights_once(scene, studio_rig(), plan, open_camera(), false, 0, out);
    for (const wire::LightRecord& r : out.records) {
        EXPECT_EQ(r.flags & 1u, 0u);
        EXPECT_EQ(r.intensity, 0.0f);
    }
}

TEST(LightTable, FileSunTakesTheKeySlot) {
    Scene scene;
    SceneLight sun = light_named("Sun", 1, 3);
    sun.type = 1;
    // The lamp stands first and is far brighter, so neither list order nor intensity can explain
    // the sun being chosen.
    scene.lights = {light_named("Lamp", 1, 50), sun};
    LightPlan plan = summarize_scene_tables(scene);
    EXPECT_FALSE(plan.rig);
    EXPECT_EQ(plan.gain, 1.0f);
    // The exposure shift brings the sun back to 1: 3 * 2^(-log2 3) = 1.
    EXPECT_FLOAT_EQ(plan.sun_ev, -std::log2(3.0f));
    EXPECT_FLOAT_EQ(plan.sun_brightness, 3.0f);

    RenderLights out;
    build_render_lights_once(scene, studio_rig(), plan, open_camera(), false, 0, out);
    // Three rig slots and two file lights. Slot 0 holds a copy of the sun, and the sun's own
    // record at index 3 is darkened.
    ASSERT_EQ(out.records.size(), 5u);
    EXPECT_EQ(out.records[0].type, 1u);
    EXPECT_EQ(out.records[0].stable_key, light_key_hash(1, "Sun", 0));
    EXPECT_EQ(out.records[3].stable_key, out.records[0].stable_key);  // suns rank first
    EXPECT_EQ(out.sun_slot, 3u);
    EXPECT_EQ(out.records[3].flags & 1u, 0u);  // not lit twice
    EXPECT_EQ(out.records[3].intensity, 0.0f);
    EXPECT_GT(out.records[0].intensity, 0.0f);

    // Switched off by its member, the sun neither lights the plan nor takes the slot.
    plan.members = {member(1, "Sun", 0, false, std::nullopt)};
    // The plan stores derived values, so it has to be refreshed after its members change; only
    // then does the gain drop from 1 to 0.1.
    refresh_light_plan(scene, plan, LightKeyTable{});
    EXPECT_EQ(plan.gain, 0.1f);
    EXPECT_EQ(plan.sun_ev, 0.0f);
    build_render_lights_once(scene, studio_rig(), plan, open_camera(), false, 0, out);
    // Zero can mean that no sun was moved because record 0 is a rig slot and never a scene light's
    // own.
    EXPECT_EQ(out.sun_slot, 0u);

    // Placed lights are not the file's.
    Scene placed;
    placed.lights = {sun};
    placed.lights[0].user_flag = 1;
    EXPECT_TRUE(summarize_scene_tables(placed).rig);
}

TEST(LightTable, ViewVolume) {
    Scene scene;
    scene.lights = {light_named("front", 1, 1, {0, 0, -5}), light_named("behind", 1, 1, {0, 0, 50}),
                    light_named("side", 1, 1, {40, 0, -1})};
    // A finite range makes each light a sphere of radius 1, which is tested against the view
    // instead of the bare point.
    for (SceneLight& l : scene.lights) l.range = 1;
    Camera cam;
    cam.eye = {0, 0, 0};
    cam.target = {0, 0, -1};
    cam.fov_y_radians = 0.8f;
    LightKeyTable table;
    RenderLights out;
    build_render_lights(scene, studio_rig(), LightPlan{}, cam, false, table, 0, out);
    // Scores follow the order of scene.lights. The front light is 5 units from the eye, hence
    // 1/25; the other two spheres miss the view and score 0.
    EXPECT_FLOAT_EQ(table.scores[0], 1.0f / 25.0f);
    EXPECT_EQ(table.scores[1], 0.0f);
    EXPECT_EQ(table.scores[2], 0.0f);
    EXPECT_EQ(out.keys[3].name, "front");

    // Behind the apex but within its reach of the eye.
    scene.lights[1].position = {0, 0, 0.5f};
    build_render_lights(scene, studio_rig(), LightPlan{}, cam, false, table, 0, out);
    EXPECT_GT(table.scores[1], 0.0f);

    cam.projection = 1;
    cam.view_half_height = 2;  // a cylinder of radius 2 sqrt(17) about the axis
    scene.lights[2].position = {8, 0, -1};
    build_render_lights(scene, studio_rig(), LightPlan{}, cam, false, table, 0, out);
    // The radius is about 8.25, and the light's own reach of 1 extends it to about 9.25. At x = 8
    // it counts; at 9.5 it does not.
    EXPECT_GT(table.scores[2], 0.0f);
    scene.lights[2].position = {9.5f, 0, -1};
    build_render_lights(scene, studio_rig(), LightPlan{}, cam, false, table, 0, out);
    EXPECT_EQ(table.scores[2], 0.0f);
}

TEST(LightTable, FadesOverEightFrames) {
    // 64 glowing parts fill every glowing slot; a 65th challenges the weakest.
    Scene scene;
    for (int i = 0; i < 65; ++i) scene.lights.push_back(light_named("part" + std::to_string(i), 2, 10));
    scene.lights[64].intensity = 1;
    LightKeyTable table;
    RenderLights out;
    // Everything is captured by reference, so an edit to the scene shows in the next call while
    // the table keeps the fade's progress.
    const auto frame = [&](int mode) {
        build_render_lights(scene, studio_rig(), LightPlan{}, open_camera(), false, table, mode, out);
    };
    const LightKey weak{2, "part0", 0}, challenger{2, "part64", 0};
    frame(1);
    ASSERT_EQ(out.records.size(), 3u + 64u);
    EXPECT_EQ(record_of(out, challenger), nullptr);
    EXPECT_FALSE(out.fading);

    scene.lights[0].intensity = 5;
    scene.lights[64].intensity = 7;  // 1.4 times: never enough
    // 7 / 5 stays below the margin a challenger needs, and waiting through 20 frames does not
    // change that.
    for (int f = 0; f < 20; ++f) {
        frame(1);
        EXPECT_EQ(record_of(out, challenger), nullptr);
        EXPECT_FALSE(out.fading);
    }

    scene.lights[64].intensity = 8;  // 1.6 times
    frame(1);
    EXPECT_TRUE(out.fading);
    ASSERT_NE(record_of(out, weak), nullptr);
    // The takeover starts here, but the first frame still shows the old light at full strength.
    EXPECT_FLOAT_EQ(record_of(out, weak)->intensity, 5.0f);
    // The weight falls by an eighth per frame, from 5 * 7/8 = 4.375 to 5 * 1/8 = 0.625, and the
    // old light holds the slot until it reaches zero.
    for (int w = 7; w >= 1; --w) {
        frame(1);
        ASSERT_NE(record_of(out, weak), nullptr) << w;
        EXPECT_FLOAT_EQ(record_of(out, weak)->intensity, 5.0f * float(w) / 8.0f);
        EXPECT_EQ(record_of(out, challenger), nullptr);
    }
    // The new light enters at zero, so the swap itself makes no jump. Nine frames take it from 0
    // to 8, and only the last one stops reporting a fade.
    for (int w = 0; w <= 8; ++w) {
        frame(1);
        EXPECT_EQ(record_of(out, weak), nullptr) << w;
        ASSERT_NE(record_of(out, challenger), nullptr) << w;
        EXPECT_FLOAT_EQ(record_of(out, challenger)->intensity, 8.0f * float(w) / 8.0f);
        EXPECT_EQ(out.fading, w < 8) << w;
    }

    // Mode 2 settles a pending change at once.
    scene.lights[0].intensity = 100;
    frame(1);
    EXPECT_TRUE(out.fading);
    frame(2);
    EXPECT_FALSE(out.fading);
    EXPECT_FLOAT_EQ(record_of(out, weak)->intensity, 100.0f);
}

TEST(LightTable, NodePlacementAndScale) {
    Scene scene;
    scene.nodes.resize(1);
    Mat4& placed = scene.nodes[0].pending_transform;
    // The node doubles sizes and then shifts x by 10.
    placed.m[0] = placed.m[5] = placed.m[10] = 2;
    placed.m[12] = 10;
    SceneLight own = light_named("own", 1, 1, {1, 0, 0});
    own.node = 0;
    own.range = 3;
    SceneLight loose = light_named("loose", 1, 1, {1, 0, 0});
    loose.direction = {0, 0, -4};
    scene.lights = {own, loose};
    // Gives a node for every light by position, so the loose light is moved by node 0 although its
    // own node field was not set.
    scene.light_nodes = {0, 0};
    RenderLights out;
    build_render_lights_once(scene, studio_rig(), LightPlan{}, open_camera(), false, 0, out);
    const wire::LightRecord* o = record_of(out, {1, "own", 0});
    const wire::LightRecord* l = record_of(out, {1, "loose", 0});
    ASSERT_TRUE(o && l);
    EXPECT_EQ(o->position[0], 1);  // the helper places it by its node
    // Lengths grow with the scale, 3 * 2 = 6, and intensity with its square, 1 * 2 * 2 = 4, which
    // keeps the falloff in proportion.
    EXPECT_FLOAT_EQ(o->range, 6);
    EXPECT_FLOAT_EQ(o->intensity, 4);
    // 1 * 2 + 10 = 12. The direction comes back with unit length, whatever its length of 4 was.
    EXPECT_FLOAT_EQ(l->position[0], 12);  // moved into world space
    EXPECT_FLOAT_EQ(l->direction[2], -1);
    // The two lights may take slots 3 and 4 in either order, so just one of them has to point at
    // the node.
    EXPECT_EQ(out.nodes[3] == 0 || out.nodes[4] == 0, true);
}

TEST(LightTable, PruneOverrides) {
    Scene scene;
    SceneLight shadowless = light_named("Lamp", 1, 1);
    // This light is off by itself, so its default for casting is off too. Asking for a shadow then
    // counts as a real override.
    shadowless.enabled = 0;
    scene.lights = {light_named("Lamp", 1, 1), shadowless};
    std::vector<LightMember> members = {
        member(1, "Lamp", 0, true, true),          // both defaults: dropped
        member(1, "Lamp", 1, std::nullopt, true),  // differs from its own switch: kept
        member(1, "Gone", 0, false, std::nullopt), // names no light
        member(0, "Key", 0, true, true),           // Key: casts true is the default
        member(0, "Key", 0, std::nullopt, false),
        member(0, "Fill", 0, std::nullopt, true),  // Fill and Rim carry no casts
        member(0, "Rim", 0, false, true),
    };
    // Works in place and keeps the order. Settings equal to the default are cleared one by one,
    // and a member goes only when nothing is left in it or no light has its key.
    prune_light_overrides(scene, members);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].index, 1);
    EXPECT_EQ(members[0].casts, std::optional<bool>(true));
    EXPECT_EQ(members[1].name, "Key");
    EXPECT_EQ(members[1].casts, std::optional<bool>(false));
    // Rim loses the casts setting it cannot carry but stays for its enabled = false; Fill had
    // nothing else and is gone.
    EXPECT_EQ(members[2].name, "Rim");
    EXPECT_FALSE(members[2].casts.has_value());
    EXPECT_EQ(members[2].enabled, std::optional<bool>(false));
}
