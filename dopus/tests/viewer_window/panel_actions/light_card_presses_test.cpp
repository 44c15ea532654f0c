// The lighting card's switches and steppers clicked with mouse messages on a
// model pane's panel: each click changes the setup the window takes from the
// panel (and a second click takes it back), the shadow and group controls
// mark the settings for writing, and the scene list's light switches change
// the light's override while a press on a row's label still picks the row;
// a rig changed by hand on the card is no longer the setup it came from.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/pane/outliner_rows.h"
#include "viewer_window/pane/scene_list_clicks.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_test_support.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 1600, H = 1000;

void click(HWND w, int32_t x, int32_t y) {
    send_move(w, 0, x, y);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
}

// A model pane big enough for the lighting card, its rig and shadows on.
struct LightingPane : HiddenViewer {
    LightingPane() {
        show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        SetWindowPos(w, nullptr, 0, 0, W, H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        DisplayPanel& p = s.display_panel;
        LightRigRecord rig = p.lighting.rig;
        rig.master = true;
        rig.shadow_samples = 8;
        p.apply_light_rig(rig);
    }
    // Clicks control `id` of the lighting card: a toggle at its middle, a
    // stepper on its minus (1) or plus (2) button. False when the control
    // is not laid out and usable.
    bool press(int32_t id, int32_t part) {
        DisplayPanel& p = s.display_panel;
        if (p.open_card != 14) p.toggle_popup(14);
        p.layout(W, H);
        const CardSheet* sheet = p.sheet(14);
        if (!sheet || !sheet->shown) return false;
        ui::Widget* found = ui::find_widget(sheet->root.root.get(), id);
        if (!found || !found->visible || !found->enabled || found->rect.empty()) return false;
        ui::Rect r = found->rect;
        if (auto* stepper = dynamic_cast<ui::Stepper*>(found); stepper && part != 0)
            r = stepper->part_rect(*stepper->layout_theme, part);
        click(w, (r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        return true;
    }
};

TEST(LightCardPresses, EachSwitchOfTheLightingCardChangesTheSetupAndASecondClickTakesItBack) {
    LightingPane v;
    using Read = std::function<int64_t(const SceneState&)>;
    struct Case {
        const char* what;
        int32_t id;
        int32_t first, second;  // the stepper's button for each click; 0 for a toggle
        Read value;
        bool marks_settings;
    } cases[] = {
        {"Fill light", kLightToggleBase + 1, 0, 0, [](const SceneState& s) { return int64_t(s.rig.lights[1].on); },
         false},
        {"Shadows", 498, 0, 0, [](const SceneState& s) { return int64_t(s.rig.shadow_samples); }, true},
        {"Casting", 497, 2, 1, [](const SceneState& s) { return int64_t(s.shadowed_lights); }, true},
        {"Soft", 501, 2, 1, [](const SceneState& s) { return int64_t(s.soft_moving); }, true},
        {"Contact shadows", 499, 0, 0, [](const SceneState& s) { return int64_t(s.contact_shadows); }, true},
        {"File lights", 502, 0, 0, [](const SceneState& s) { return int64_t(s.file_lights.value_or(true)); },
         true},
        {"Glowing lights", 503, 0, 0,
         [](const SceneState& s) { return int64_t(s.glowing_lights.value_or(true)); }, true},
        {"Point lights", 35, 0, 0, [](const SceneState& s) { return int64_t(s.rig.master); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int64_t before = c.value(v.s.display_panel.take_view_state());
        v.s.settings_write_pending = false;
        ASSERT_TRUE(v.press(c.id, c.first)) << "the control is not offered";
        EXPECT_NE(c.value(v.s.scene_state), before) << "the click changed nothing";
        if (c.marks_settings) { EXPECT_TRUE(v.s.settings_write_pending); }
        ASSERT_TRUE(v.press(c.id, c.second));
        EXPECT_EQ(c.value(v.s.scene_state), before);
    }
    // The selected light follows its toggle.
    ASSERT_TRUE(v.press(kLightToggleBase + 2, 0));
    EXPECT_EQ(v.s.display_panel.lighting.selected_light, 2);
}

// The scene list docked beside the pane, with a lamp of the scene listed.
struct ListedLamp : LightingPane {
    ListedLamp() {
        DisplayPanel& p = s.display_panel;
        p.set_enabled(scene_ids::kCard, true);
        p.toggle_popup(scene_ids::kCard);
        PlanLight lamp;
        lamp.light = {1, "lamp", 0};
        p.set_light_plan({lamp}, LightPlanSummary{}, u"scene");
        p.layout(W, H);
    }
    // The lamp's row now; -1 when it is not listed.
    int32_t lamp_row() const { return scene_row_of(s.display_panel, u"lamp"); }
    // Clicks the part of the lamp's row; false when the row shows none.
    bool press(ui::TreePart part) { return click_scene_row(w, s.display_panel, W, H, u"lamp", part); }
};

TEST(LightCardPresses, TheLightListsSwitchIsTheLightsAndItsLabelStillPicksTheRow) {
    ListedLamp v;
    ASSERT_TRUE(v.s.display_panel.scene_docked) << "the scene list is not docked";
    ASSERT_GE(v.lamp_row(), 0) << "the lamp is not listed";
    const int32_t lamp_id = v.s.display_panel.scene_tree->rows[size_t(v.lamp_row())].id;

    v.s.settings_write_pending = false;
    ASSERT_TRUE(v.press(ui::TreePart::FirstToggle));
    ASSERT_EQ(v.s.scene_state.light_members.size(), 1u);
    EXPECT_EQ(v.s.scene_state.light_members[0].name, "lamp");
    EXPECT_EQ(v.s.scene_state.light_members[0].enabled, std::optional<bool>(false));
    EXPECT_TRUE(v.s.settings_write_pending);
    EXPECT_NE(v.s.display_panel.scene_tree->primary_id, lamp_id) << "a switch is no pick";

    ASSERT_TRUE(v.press(ui::TreePart::FirstToggle));
    EXPECT_TRUE(v.s.scene_state.light_members.empty());

    ASSERT_TRUE(v.press(ui::TreePart::Body));
    EXPECT_EQ(v.s.display_panel.scene_tree->primary_id, lamp_id);
    EXPECT_TRUE(v.s.scene_state.light_members.empty());
}

// The scene card's texture override goes to the picked object, and the
// card shows the object's override again when the list is refreshed.
TEST(LightCardPresses, TheTextureOverrideGoesToThePickedObject) {
    HiddenViewer v;
    show_two_boxes(v.s);
    sync_outliner(v.s, v.w);
    DisplayPanel& p = v.s.display_panel;
    ASSERT_TRUE(p.select_scene_row(1));
    sync_outliner(v.s, v.w);
    ASSERT_TRUE(p.texture_override_possible);
    struct Case {
        uint32_t id;
        bool on;
        int32_t largest, smallest;
    } cases[] = {
        {scene_ids::kOverrideTextures, true, 0, 0},
        {uint32_t(kObjectTextureLargestBase) + 1, true, 2048, 0},
        {uint32_t(kObjectTextureSmallestBase) + 2, true, 2048, 512},
        {scene_ids::kOverrideTextures, false, 2048, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_TRUE(apply_panel_action_itself(v.s, v.w, c.id));
        ASSERT_NE(p.lists.texture_override, nullptr);
        EXPECT_EQ(p.lists.texture_override->on, c.on) << "the switch shows the press at once";
        const SceneObjectSource& o = v.s.objects[1];
        EXPECT_EQ(o.texture_override, c.on);
        EXPECT_EQ(o.texture_max, c.largest);
        EXPECT_EQ(o.texture_min, c.smallest);
        sync_outliner(v.s, v.w);
        EXPECT_EQ(p.texture_override_on, c.on);
    }
    EXPECT_FALSE(v.s.objects[0].texture_override) << "only the picked object";
    EXPECT_EQ(v.s.objects[0].texture_max, 0);
}

// The placed-light editor's "Shadow" switch is the editor's: a press flips
// the edited light's shadow and the light takes it.
TEST(LightCardPresses, ThePlacedLightsShadowSwitchReachesTheLight) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {3, 2, 0});
    sync_outliner(s, v.w);
    DisplayPanel& panel = s.display_panel;
    ASSERT_TRUE(panel.scene_tree);
    panel.scene_tree->primary_id = 1;
    sync_outliner(s, v.w);
    ASSERT_TRUE(panel.light_edit_shown);
    const uint32_t casts = s.objects[1].light->casts;  // a byte
    for (uint32_t want : {casts ? 0u : 1u, casts}) {
        ASSERT_TRUE(apply_panel_action(s, v.w, scene_ids::kShadow));
        EXPECT_EQ(panel.lists.light_shadow->on, want != 0) << "the switch shows the press at once";
        ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000));
        EXPECT_EQ(uint32_t(s.objects[1].light->casts), want);
        sync_outliner(s, v.w);
        EXPECT_EQ(panel.lists.light_shadow->on, want != 0) << "the editor shows the light as it now is";
    }
}

// A setup tile names the rig while the rig is that setup's: a light changed
// by hand on the card makes it no setup (get light.preset says -1 and no
// tile is chosen), a line that leaves the lights alone keeps it.
TEST(LightCardPresses, ARigChangedByHandIsNoLongerItsSetup) {
    LightingPane v;
    // The settings seed lands first: it sets lights and a setup of its own.
    ASSERT_TRUE(pump_until([&] { return window_ready(v.s); }));
    open_control_session(v.s.control, nullptr, {});
    const ui::Grid* setups = v.s.display_panel.lc.setup_grid;
    ASSERT_NE(setups, nullptr);
    const struct {
        const char* line;
        const char* preset;  // light.preset after the line
        int32_t chosen;      // the setup tile chosen, 0 for none
    } steps[] = {
        {"press lighting.rembrandt", "1", kSetupTileBase + 1},
        {"tone.gamma = 2", "1", kSetupTileBase + 1},
        {"set lighting.Intensity = 3", "-1", 0},
        {"press lighting.butterfly", "2", kSetupTileBase + 2},
        {"set lighting.Distance = 5", "-1", 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.line);
        const Edited e = apply_batch(v.s, v.w, step.line);
        ASSERT_EQ(e.status, 0u) << e.text;
        pump_messages(v.w, 10);
        EXPECT_EQ(scene_value(v.s, v.w, "light.preset"), step.preset);
        EXPECT_EQ(setups->selected_id, step.chosen);
    }
}

}  // namespace
