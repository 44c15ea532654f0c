// The scene list follows the shown scene's lights: after the window adopts
// a model whose file brings a light, or composes a placed light, the light
// has a row, and a real click on the row's switch changes that light. The
// Studio row's fold triangle shows and hides the three rig lights.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "panels/display/display_panel.h"
#include "ui/tree.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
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
        p.set_enabled(428, true);
        if (!p.scene_docked) p.toggle_popup(428);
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

}  // namespace
