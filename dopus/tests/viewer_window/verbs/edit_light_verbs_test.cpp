// "light" lines on a placed light in a real viewer window: the refusals, the
// switch and the shadow set as one undo step each that undo takes back byte
// for byte, a switch that changes nothing makes no step, and the note of a
// light switched on inside a hidden group; and on the rows of the light
// list: the rig's lights and the file's, told apart by group and number,
// each number the light's key in the frame's lights.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/tree.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/paint/frame_lights.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;
namespace tp = tarnwick::platform;

std::string edit(ViewerState& s, HWND w, const std::string& body) { return apply_batch(s, w, body).text; }
std::string get_all(ViewerState& s, HWND w) { return scene_text(s, w); }
void pump(HWND w) { pump_messages(w); }

const SceneObjectSource& object_of(const ViewerState& s, int32_t id) {
    for (const SceneObjectSource& o : s.objects)
        if (o.id == id) return o;
    static const SceneObjectSource none;
    return none;
}

}  // namespace

TEST(EditLightLines, PlacedLightsSwitchAndCastShadowsAsOneStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    ASSERT_EQ(edit(s, v.w, "add light point as \"Key lamp\" at 0 5 0"), "+ #3 Key lamp\n");
    pump(v.w);
    const std::string lit = get_all(s, v.w);
    const uint64_t revision = s.scene_revision;

    const struct {
        const char* line;
        std::string text;
    } refused[] = {
        {"light key-lamp", "light <name> on|off, or light <name> shadow on|off"},
        {"light off", "light <name> on|off, or light <name> shadow on|off"},
        {"light #2 on", "#2 is not a light"},
        {"light #9 on", "no node is #9"},
        {"light Nobody off", "no light is called Nobody; list lights names them"},
        {"light rig Key 1 off", "no light is called Key; list lights names them"},
        {"light Key first shadow off", "first is not a light's index"},
    };
    for (const auto& row : refused) EXPECT_EQ(edit(s, v.w, row.line), "line 1: " + row.text + "\n") << row.line;
    EXPECT_EQ(s.scene_revision, revision);

    // Named as lists fold it; off hides the light, a second off does nothing.
    EXPECT_EQ(edit(s, v.w, "light key-lamp off"), "");
    pump(v.w);
    EXPECT_TRUE(object_of(s, 3).hidden);
    const std::string off = get_all(s, v.w);
    EXPECT_NE(off, lit);
    const uint64_t after_off = s.scene_revision;
    EXPECT_EQ(edit(s, v.w, "light #3 off"), "");
    pump(v.w);
    EXPECT_EQ(s.scene_revision, after_off) << "a switch that changed nothing made a step";

    EXPECT_EQ(edit(s, v.w, "light #3 shadow off"), "");
    pump(v.w);
    ASSERT_TRUE(object_of(s, 3).light.has_value());
    EXPECT_EQ(object_of(s, 3).light->casts, 0);
    EXPECT_NE(get_all(s, v.w), off);

    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_EQ(get_all(s, v.w), off);
    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_EQ(get_all(s, v.w), lit);

    // Switched on inside a hidden group: shown, with the note.
    const std::string grouped = edit(s, v.w, "group #2 #3 as G");
    ASSERT_EQ(grouped, "+ #4 G\n");
    pump(v.w);
    edit(s, v.w, "light #3 off\nobj.#4.hidden = 1");
    pump(v.w);
    EXPECT_EQ(edit(s, v.w, "light #3 on"), "line 1: the light is in a hidden group; show the group to light it\n");
    pump(v.w);
    EXPECT_FALSE(object_of(s, 3).hidden);
}

namespace {

std::string lights_listed(ViewerState& s, HWND w) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = "list lights";
    const platform::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

// Two boxes as show_two_boxes shows them, the first with lights of its
// own that stay through every composition.
void show_boxes_with_lights(ViewerState& s, const std::vector<SceneLight>& lights) {
    show_two_boxes(s);
    for (const SceneLight& l : lights) s.objects[0].scene.lights.push_back(l);
    show_model(s, compose_scene(s.objects).value());
}

// The value of a key line of the scene text; empty when the key is absent.
std::string value_of(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + " = ");
    if (at == std::string::npos) return {};
    const size_t from = at + key.size() + 4;
    return text.substr(from, text.find('\n', from) - from);
}

std::string lines_after_groups(const std::string& listed) {
    size_t at = 0;
    for (int i = 0; i < 3 && at != std::string::npos; ++i) at = listed.find('\n', at) + 1;
    return listed.substr(at);
}

}  // namespace

TEST(EditLightLines, RowsOfTheRigAndTheFileSwitchAsOneStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // Two lights of one name came with the file.
    std::vector<SceneLight> lamps(2);
    for (int i = 0; i < 2; ++i) {
        lamps[size_t(i)].name = "Lamp";
        lamps[size_t(i)].type = i == 0 ? 3 : 2;
    }
    show_boxes_with_lights(s, lamps);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    std::vector<std::string> steps = {get_all(s, v.w)};
    EXPECT_EQ(lines_after_groups(lights_listed(s, v.w)),
              "rig \"Key\" point on\nrig \"Fill\" point on\nrig \"Rim\" point on\n"
              "file \"Lamp\" spot on shadow\nfile \"Lamp\" 1 point on shadow\n");
    EXPECT_EQ(edit(s, v.w, "light Lamp off"), "line 1: 2 lights are called Lamp; add rig, file or glowing, or the index\n");

    // The automatic rig gives way to the rig's own lights, less the Key.
    EXPECT_EQ(edit(s, v.w, "light Key off"), "");
    EXPECT_TRUE(s.scene_state.rig.master);
    EXPECT_FALSE(s.scene_state.rig.lights[0].on);
    EXPECT_TRUE(s.scene_state.rig.lights[1].on);
    steps.push_back(get_all(s, v.w));
    EXPECT_NE(steps[1], steps[0]);

    EXPECT_EQ(edit(s, v.w, "light rig fill shadow off\nlight file lamp 1 off"), "");
    EXPECT_EQ(lines_after_groups(lights_listed(s, v.w)),
              "rig \"Key\" point off\nrig \"Fill\" point on\nrig \"Rim\" point on\n"
              "file \"Lamp\" spot on shadow\nfile \"Lamp\" 1 point off shadow\n");
    steps.push_back(get_all(s, v.w));
    EXPECT_NE(steps[2], steps[1]);
    EXPECT_EQ(edit(s, v.w, "light Lamp 0 shadow off"), "");
    EXPECT_NE(lines_after_groups(lights_listed(s, v.w)).find("file \"Lamp\" spot on\n"), std::string::npos);
    steps.push_back(get_all(s, v.w));

    for (size_t i = steps.size() - 1; i-- > 0;) {
        edit(s, v.w, "undo");
        EXPECT_EQ(get_all(s, v.w), steps[i]) << "after an undo to step " << i;
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        edit(s, v.w, "redo");
        EXPECT_EQ(get_all(s, v.w), steps[i]) << "after a redo to step " << i;
    }
}

// The setup whose cell the lighting card's listing shows picked; empty
// when none is.
std::string picked_setup(const std::string& listed) {
    for (const char* name : {"three-point", "rembrandt", "butterfly", "split", "Setup.rim", "product"})
        if (listed.find("lighting." + std::string(name) + " cell picked\n") != std::string::npos) return name;
    return {};
}

// A preset pressed on the lighting card lights its chip and the state names
// it; the rig lights then switched by the inspection message are that
// preset no longer, and both the chip and the name go.
TEST(EditLightLines, RigLightsSwitchedByAMessageAreNoLongerThePressedPreset) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // The settings seed lands first: it sets the lights of its own.
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const auto listed = [&] { return read_text(s, v.w, "list controls lighting"); };
    ASSERT_EQ(edit(s, v.w, "press lighting.butterfly"), "");
    EXPECT_EQ(value_of(get_all(s, v.w), "light.preset"), "2");
    EXPECT_EQ(picked_setup(listed()), "butterfly");
    ASSERT_EQ(send_viewer_command(v.w, 0x140C, 1, 0), 1);
    pump(v.w);
    EXPECT_EQ(value_of(get_all(s, v.w), "light.preset"), "-1");
    EXPECT_EQ(picked_setup(listed()), "") << listed();
}

// Shadows turned off on the lighting card and the turn undone: the light
// list's shadow mark goes with them and comes back.
TEST(EditLightLines, TheLightListsShadowMarksFollowAnUndoneShadowsSwitch) {
    HiddenViewer v;
    ViewerState& s = v.s;
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    std::vector<SceneLight> lamps(1);
    lamps[0].name = "Lamp";
    lamps[0].type = 3;
    show_boxes_with_lights(s, lamps);
    sync_outliner(s, v.w);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const auto marks = [&] {
        std::string out;
        if (!s.display_panel.scene_tree) return out;
        for (const tarnwick::ui::TreeRow& r : s.display_panel.scene_tree->rows)
            if (r.has_second) out += utf16_to_utf8(r.label) + (r.second_on ? " shadow\n" : "\n");
        return out;
    };
    EXPECT_EQ(marks(), "Lamp shadow\n");
    ASSERT_EQ(edit(s, v.w, "press lighting.Shadows"), "");
    pump(v.w);
    EXPECT_EQ(marks(), "Lamp\n");
    ASSERT_EQ(edit(s, v.w, "undo"), "");
    pump(v.w);
    EXPECT_EQ(marks(), "Lamp shadow\n") << "the undone switch left the mark off";
}

// A row's name and number are the light's key in the frame's light table: a
// glowing part named as a file's light is the first of its own family, and
// the line that switches it off switches off the light the pane draws.
TEST(EditLightLines, ARowIsTheLightTheFrameDraws) {
    HiddenViewer v;
    ViewerState& s = v.s;
    SceneLight lamp, glow;
    lamp.name = glow.name = "Lamp";
    glow.source = 2;
    show_boxes_with_lights(s, {lamp, glow});
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    EXPECT_EQ(lines_after_groups(lights_listed(s, v.w)),
              "rig \"Key\" point on\nrig \"Fill\" point on\nrig \"Rim\" point on\n"
              "file \"Lamp\" point on shadow\nglowing \"Lamp\" glow on shadow\n");
    EXPECT_EQ(edit(s, v.w, "light glowing Lamp off"), "");

    RenderLights lights;
    frame_render_settings(s.scene, s.scene_state, pane_render_settings(s, 400, 300), orbit_camera_for(s, 400, 300),
                          s.pane_frame.light_keys, lights);
    const auto lit = [&](uint32_t source) {
        for (const wire::LightRecord& r : lights.records)
            if (r.stable_key == light_key_hash(source, "Lamp", 0)) return (r.flags & 1u) != 0;
        ADD_FAILURE() << "no record of the light of source " << source;
        return false;
    };
    EXPECT_FALSE(lit(2)) << "the glowing part the line switched off is drawn";
    EXPECT_TRUE(lit(1)) << "the file's lamp went off";
}

TEST(EditLightLines, PromotedLightsStandWhereTheRowsLightShoneAndTheRowGoesOff) {
    HiddenViewer v;
    ViewerState& s = v.s;
    SceneLight lamp;
    lamp.name = "Lamp";
    lamp.type = 3;
    lamp.position = {1, 2, 3};
    lamp.direction = {0, -2, 0};
    lamp.cone_inner = 0.2f;
    lamp.cone_outer = 0.4f;
    lamp.intensity = 7;
    s.scene.lights.push_back(lamp);
    SceneLight glow;
    glow.name = "Screen";
    glow.source = 2;
    show_boxes_with_lights(s, {lamp, glow});
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const std::string before = get_all(s, v.w);
    const uint64_t revision = s.scene_revision;
    const struct {
        const char* line;
        const char* text;
    } refused[] = {
        {"promote", "name the light as list lights does"},
        {"promote Screen", "a glowing part is a surface and is not promoted"},
        {"promote Nobody", "no light is called Nobody; list lights names them"},
    };
    for (const auto& row : refused) EXPECT_EQ(edit(s, v.w, row.line), "line 1: " + std::string(row.text) + "\n") << row.line;
    EXPECT_EQ(s.scene_revision, revision);

    ASSERT_EQ(edit(s, v.w, "promote Key"), "+ #3 Key\n");
    pump(v.w);
    const SceneObjectSource& key = object_of(s, 3);
    ASSERT_TRUE(key.light.has_value());
    EXPECT_EQ(key.light->kind, 0);
    EXPECT_EQ(key.light->casts, 1);
    const Vec3 at{key.base.m[12], key.base.m[13], key.base.m[14]};
    const Bounds& b = s.scene.bounds;
    const Vec3 centre{0.5f * (b.min_x + b.max_x), 0.5f * (b.min_y + b.max_y), 0.5f * (b.min_z + b.max_z)};
    const Vec3 to{centre.x - at.x, centre.y - at.y, centre.z - at.z};
    const float d = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    ASSERT_GT(d, 0.0f);
    EXPECT_NEAR(key.light->intensity, d * d, 1e-3f * d * d) << "as bright at the model as the rig's Key was";
    EXPECT_NEAR(key.light->direction[0] * to.x + key.light->direction[1] * to.y + key.light->direction[2] * to.z, d,
                1e-4f * d) << "it faces the model";
    EXPECT_TRUE(s.scene_state.rig.master);
    EXPECT_FALSE(s.scene_state.rig.lights[0].on);
    EXPECT_TRUE(s.scene_state.rig.lights[1].on);
    const std::string promoted = get_all(s, v.w);

    // Only the Key casts shadows; a file's spot stays a spot where it stood.
    ASSERT_EQ(edit(s, v.w, "promote Fill"), "+ #4 Fill\n");
    pump(v.w);
    ASSERT_TRUE(object_of(s, 4).light.has_value());
    EXPECT_EQ(object_of(s, 4).light->casts, 0);
    ASSERT_EQ(edit(s, v.w, "promote file Lamp"), "+ #5 Lamp\n");
    pump(v.w);
    const SceneObjectSource& spot = object_of(s, 5);
    ASSERT_TRUE(spot.light.has_value());
    EXPECT_EQ(spot.light->kind, 1);
    EXPECT_EQ(spot.light->cone_outer, 0.4f);
    EXPECT_EQ(spot.light->intensity, 7.0f);
    EXPECT_EQ(spot.light->direction[1], -1.0f);
    EXPECT_EQ(spot.base.m[13], 2.0f);
    const std::string listed = lights_listed(s, v.w);
    EXPECT_NE(listed.find("file \"Lamp\" spot off"), std::string::npos) << listed;
    // The placed lights are nodes of their own, not the file's rows.
    EXPECT_EQ(listed.find("file \"Light\""), std::string::npos) << listed;
    EXPECT_NE(listed.find("#3 \"Key\" point on shadow\n"), std::string::npos) << listed;

    edit(s, v.w, "undo");
    pump(v.w);
    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_EQ(get_all(s, v.w), promoted);
    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_EQ(get_all(s, v.w), before);
    EXPECT_FALSE(s.scene_state.rig.master);
}

namespace {

std::string drivers_listed(ViewerState& s, HWND w) {
    platform::ControlRequest r;
    r.kind = platform::ControlRequestKind::Get;
    r.text = "list drivers";
    const platform::ControlAnswer a = control_get(s, w, r);
    return std::string(a.body.begin(), a.body.end());
}

}  // namespace

TEST(EditLightLines, RigLightsDrivenByAnObjectsDistanceAsOneStepEach) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    ASSERT_EQ(edit(s, v.w, "add light point at 0 5 0"), "+ #3 Point light\n");
    pump(v.w);
    const std::string by = "drive light.<n> by <node> [near d] [far d] [at-near v] [at-far v]";
    const std::string pairs = "drive ... near d far d at-near v at-far v";
    const struct {
        const char* line;
        std::string text;
    } refused[] = {
        {"drive light.0", by + ", or drive light.<n> off"},
        {"drive key by #1", by + ", or drive light.<n> off"},
        {"drive light.3 off", "the rig's lights are light.0 to light.2"},
        {"drive light.01 off", "the rig's lights are light.0 to light.2"},
        {"drive light.0 now", by},
        {"drive light.0 with #1", by},
        {"drive light.0 by #1 near 1 far", pairs},
        {"drive light.0 by #1 near nan", pairs},
        {"drive light.0 by #1 wobble 2", pairs},
        {"drive light.0 by #9", "no node is #9"},
        {"drive light.0 by #3", "#3 draws no object of its own"},
    };
    const std::string before = get_all(s, v.w) + drivers_listed(s, v.w);
    for (const auto& row : refused) EXPECT_EQ(edit(s, v.w, row.line), "line 1: " + row.text + "\n") << row.line;
    EXPECT_EQ(get_all(s, v.w) + drivers_listed(s, v.w), before);
    EXPECT_EQ(drivers_listed(s, v.w), "no drivers\n");

    std::vector<std::string> steps = {before};
    ASSERT_EQ(edit(s, v.w, "drive light.1 by #2 near 0.5 far 3 at-near 2 at-far 0.25"), "");
    const LightDrive driven = s.display_panel.lighting.drives[1];
    EXPECT_EQ(driven, (LightDrive{1, 0.5f, 3, 2, 0.25f})) << "the second object drives the Fill";
    EXPECT_NE(drivers_listed(s, v.w), "no drivers\n");
    steps.push_back(get_all(s, v.w) + drivers_listed(s, v.w));
    // Pairs left out keep the drive's own values.
    ASSERT_EQ(edit(s, v.w, "drive light.1 by #1 far 6"), "");
    EXPECT_EQ(s.display_panel.lighting.drives[1], (LightDrive{0, 0.5f, 6, 2, 0.25f}));
    steps.push_back(get_all(s, v.w) + drivers_listed(s, v.w));
    ASSERT_EQ(edit(s, v.w, "drive light.1 off"), "");
    EXPECT_EQ(s.display_panel.lighting.drives[1], (LightDrive{-1, 1, 4, 4, 0}));
    EXPECT_EQ(drivers_listed(s, v.w), "no drivers\n");
    steps.push_back(get_all(s, v.w) + drivers_listed(s, v.w));

    for (size_t i = steps.size() - 1; i-- > 0;) {
        edit(s, v.w, "undo");
        EXPECT_EQ(get_all(s, v.w) + drivers_listed(s, v.w), steps[i]) << "after an undo to step " << i;
    }
    EXPECT_EQ(s.display_panel.lighting.drives[1], (LightDrive{-1, 1, 4, 4, 0}));
    for (size_t i = 1; i < steps.size(); ++i) {
        edit(s, v.w, "redo");
        EXPECT_EQ(get_all(s, v.w) + drivers_listed(s, v.w), steps[i]) << "after a redo to step " << i;
    }
}

// A model shown alone gets its object list at the first edit that needs
// one; undoing that edit shows the model alone again, without the light the
// edit added (an empty list cannot be composed, so the composed scene with
// the light stayed on show).
TEST(EditLightLines, UndoingTheFirstLightOnAModelShownAloneTakesTheLightAway) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, 0, -1}, {1, 2, 1}));
    commit_history_step(s);
    open_control_session(s.control, nullptr, {});
    const std::string alone = get_all(s, v.w) + lights_listed(s, v.w);
    const std::string made = edit(s, v.w, "promote Key");
    ASSERT_EQ(made.rfind("+ #", 0), 0u) << made;
    pump(v.w);
    ASSERT_EQ(s.objects.size(), 2u);
    ASSERT_EQ(s.scene.lights.size(), 1u);

    edit(s, v.w, "undo");
    pump(v.w);
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.scene.lights.empty()) << "the undone light still lights the model";
    EXPECT_EQ(lights_listed(s, v.w).find("\nfile "), std::string::npos) << lights_listed(s, v.w);
    EXPECT_EQ(get_all(s, v.w) + lights_listed(s, v.w), alone);
    EXPECT_FALSE(s.scene_state.rig.master) << "the Key is the automatic rig's again";

    EXPECT_EQ(edit(s, v.w, "redo"), "");
    pump(v.w);
    EXPECT_EQ(s.objects.size(), 2u);
    EXPECT_EQ(s.scene.lights.size(), 1u) << s.panel_notice;
    EXPECT_EQ(s.objects[0].model != nullptr && !s.objects[0].model->positions.empty(), true)
        << "the model came back as the list's first object";
}
