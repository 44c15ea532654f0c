// The scene list follows the shown scene's lights: after the window adopts
// a model whose file brings a light, or composes a placed light, the light
// has a row, and a real click on the row's switch changes that light. The
// Studio row's fold triangle shows and hides the three rig lights. A light
// is listed under the object that carries it, and the light that casts the
// pane's main shadow is marked as its caster.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/pane/scene_list_clicks.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 1600, H = 1000;

// A model file that brings one light of its own, named "Desk lamp".
Scene model_with_a_lamp() {
    Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
    SceneLight lamp;
    lamp.name = "Desk lamp";
    lamp.position = {0, 3, 0};
    scene.lights.push_back(lamp);
    return scene;
}

struct ListedPane : HiddenViewer {
    ListedPane() { SetWindowPos(w, nullptr, 0, 0, W, H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }
    // The scene list docked beside the pane, as the lighting card's list.
    void open_list() {
        DisplayPanel& p = s.display_panel;
        p.set_enabled(scene_ids::kCard, true);
        if (!p.scene_docked) p.toggle_popup(scene_ids::kCard);
        p.layout(W, H);
    }
    int32_t row_of(const std::u16string& label) const { return scene_row_of(s.display_panel, label); }
    // Clicks the part of the labelled row; false when the row shows none.
    bool press(const std::u16string& label, ui::TreePart part) {
        return click_scene_row(w, s.display_panel, W, H, label, part);
    }
};

TEST(LightPlanPush, TheScenesOwnLightIsListedAndItsSwitchChangesIt) {
    struct Case {
        const char* what;
        void (*show)(ViewerState&);
        const char* name;
    } cases[] = {
        {"a file's light", [](ViewerState& s) { show_model(s, model_with_a_lamp()); }, "Desk lamp"},
        {"a placed light", [](ViewerState& s) { show_box_and_light(s, {0, 3, 0}); }, "Light"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedPane v;
        c.show(v.s);
        sync_outliner(v.s, v.w);  // what the window does once the scene is adopted
        v.open_list();
        ASSERT_TRUE(v.s.display_panel.scene_docked) << "the scene list is not docked";
        const std::u16string label(c.name, c.name + std::char_traits<char>::length(c.name));
        ASSERT_GE(v.row_of(label), 0) << "the light is not listed";

        ASSERT_TRUE(v.press(label, ui::TreePart::FirstToggle));
        ASSERT_EQ(v.s.scene_state.light_members.size(), 1u);
        EXPECT_EQ(v.s.scene_state.light_members[0].name, c.name);
        EXPECT_EQ(v.s.scene_state.light_members[0].enabled, std::optional<bool>(false));
        ASSERT_TRUE(v.press(label, ui::TreePart::FirstToggle));
        EXPECT_TRUE(v.s.scene_state.light_members.empty());
    }
}

TEST(LightPlanPush, LightsComeAndGoWithTheScene) {
    ListedPane v;
    show_model(v.s, model_with_a_lamp());
    sync_outliner(v.s, v.w);
    v.open_list();
    ASSERT_GE(v.row_of(u"Desk lamp"), 0);
    // Another model without lights is adopted: its list has no lamp.
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    sync_outliner(v.s, v.w);
    EXPECT_LT(v.row_of(u"Desk lamp"), 0);
}

TEST(LightPlanPush, TheStudioFoldShowsAndHidesTheRigLights) {
    ListedPane v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    sync_outliner(v.s, v.w);
    v.open_list();
    ASSERT_GE(v.row_of(u"Studio"), 0);
    EXPECT_LT(v.row_of(u"Fill"), 0) << "the Studio group starts folded";
    ASSERT_TRUE(v.press(u"Studio", ui::TreePart::Disclosure));
    for (const char16_t* name : {u"Key", u"Fill", u"Rim"}) EXPECT_GE(v.row_of(name), 0) << "no row for the rig light";
    // The rig light's switch is live in the list.
    const bool fill_off = v.s.display_panel.scene_tree->rows[size_t(v.row_of(u"Fill"))].off;
    ASSERT_TRUE(v.press(u"Fill", ui::TreePart::FirstToggle));
    EXPECT_NE(v.s.display_panel.scene_tree->rows[size_t(v.row_of(u"Fill"))].off, fill_off)
        << "the click changed nothing";
    ASSERT_TRUE(v.press(u"Studio", ui::TreePart::Disclosure));
    EXPECT_LT(v.row_of(u"Fill"), 0) << "folded again";
}

// Objects a.obj and b.obj (boxes at x = 0 and x = 2.5), with `between`
// (a box at x = 5) listed between them when asked; b.obj's file brings a
// lamp inside its box, on no node of its own.
void show_lamp_in_b(ViewerState& s, bool between) {
    s.objects.clear();
    SceneObjectSource a, b, c;
    a.path = L"a.obj";
    a.name = "a.obj";
    a.scene = box_mesh({-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    b.path = L"b.obj";
    b.name = "b.obj";
    b.scene = box_mesh({2, 1, -0.5f}, {3, 2, 0.5f});
    SceneLight lamp;
    lamp.name = "Desk lamp";
    lamp.position = {2.5f, 1.5f, 0};
    b.scene.lights.push_back(lamp);
    c.path = L"c.obj";
    c.name = "c.obj";
    c.scene = box_mesh({4.5f, 1, -0.5f}, {5.5f, 2, 0.5f});
    s.objects.push_back(std::move(a));
    if (between) s.objects.push_back(std::move(c));
    s.objects.push_back(std::move(b));
    assign_object_ids(s.objects, s.composition.next_object_id);
    show_model(s, compose_scene(s.objects).value());
}

TEST(LightPlanPush, ALightIsListedUnderTheObjectCarryingIt) {
    ListedPane v;
    v.open_list();
    const auto under = [&](const std::u16string& light, const std::u16string& object) {
        const int32_t o = v.row_of(object), l = v.row_of(light);
        if (o < 0 || l != o + 1) return false;
        const auto& rows = v.s.display_panel.scene_tree->rows;
        return rows[size_t(l)].depth == rows[size_t(o)].depth + 1;
    };
    show_box_and_light(v.s, {0, 3, 0});
    sync_outliner(v.s, v.w);
    EXPECT_TRUE(under(u"Light", u"Point light")) << "the placed light is not under its object";

    show_lamp_in_b(v.s, false);
    sync_outliner(v.s, v.w);
    EXPECT_TRUE(under(u"Desk lamp", u"b.obj")) << "the file's lamp is not under the model that brings it";
    // Another object listed before b.obj: the same lights, but the lamp's
    // carrier is another place of the list, and the list follows it.
    show_lamp_in_b(v.s, true);
    sync_outliner(v.s, v.w);
    EXPECT_TRUE(under(u"Desk lamp", u"b.obj")) << "the lamp stayed under the object at its old place";
}

TEST(LightPlanPush, TheMainShadowsCasterIsMarked) {
    const auto with = [](std::vector<SceneLight> lights) {
        Scene scene = box_mesh({-1, -1, -1}, {1, 1, 1});
        scene.lights = std::move(lights);
        return scene;
    };
    SceneLight sun, lamp;
    sun.name = "Sun";
    sun.type = 1;
    sun.intensity = 3;
    lamp.name = "Desk lamp";
    lamp.position = {0, 3, 0};
    struct Case {
        const char* what;
        std::vector<SceneLight> lights;
        std::optional<bool> rig;
        const char* caster;  // nullptr: none
    } cases[] = {
        {"the rig alone: its key light", {}, std::nullopt, "Key"},
        {"a file's sun takes the key light's place", {lamp, sun}, std::nullopt, "Sun"},
        {"a lamp and no sun: the rig gives way and nothing casts it", {lamp}, std::nullopt, nullptr},
        {"the rig switched on over the sun", {lamp, sun}, true, "Key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListedPane v;
        show_model(v.s, with(c.lights));
        v.s.scene_state.rig_lights = c.rig;
        const uint64_t builds = v.s.near_surface.builds;
        sync_outliner(v.s, v.w);
        std::vector<std::string> casters;
        for (const auto& group : v.s.display_panel.scene_list.lights)
            for (const SceneListLight& l : group)
                if (l.main_caster) casters.push_back(l.light.name);
        EXPECT_EQ(casters, c.caster ? std::vector<std::string>{c.caster} : std::vector<std::string>{});
        // The caster does not depend on the near plane, so the list does not
        // search the new scene's surfaces for it; the pane's camera does.
        EXPECT_EQ(v.s.near_surface.builds, builds) << "the list built the near-depth index";
        uint32_t width = 0, height = 0;
        pane_size(v.w, width, height);
        (void)orbit_camera_for(v.s, std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1));
        EXPECT_GT(v.s.near_surface.builds, builds);
    }
}

}  // namespace
