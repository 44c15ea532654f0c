// Named setups through the window's own messages: a setup saved on the
// setups card keeps the camera the pane shows, and loading it brings that
// camera back (the view heads there); a setup naming a model that is the
// shown one, in other letters, or one that is not there, is applied to the
// shown model, the missing one noted on the status line.
#include <windows.h>
#include <gtest/gtest.h>
#include <windowsx.h>

#include <string>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/setups_ids.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/ui/widget.h"
#include "viewer_window/capture/sprite_snap.h"
#include "viewer_window/files/named_setups.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/state/viewer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 1280, H = 720;
constexpr int32_t kSpriteMode = 4;  // the panel's 2D mode
constexpr int32_t kFirstTile = 0x23000;

// The setups card open and laid out at the window's size.
CardSheet* open_setups_card(HiddenViewer& v) {
    SetWindowPos(v.w, nullptr, 0, 0, W, H, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    DisplayPanel& p = v.s.display_panel;
    if (!p.sheet(setups_ids::kCard)) return nullptr;
    if (!p.offered(setups_ids::kCard)) p.show_everything();
    if (p.open_card != setups_ids::kCard) p.toggle_popup(setups_ids::kCard);
    p.layout(W, H);
    CardSheet* sheet = p.sheet(setups_ids::kCard);
    return sheet && sheet->shown ? sheet : nullptr;
}

// A click on the card's control `id` as the system delivers it; false when
// the control is not laid out or not enabled.
bool click_control(HiddenViewer& v, CardSheet& sheet, int32_t id) {
    v.s.display_panel.layout(W, H);
    const ui::Widget* w = ui::find_widget(sheet.root.root.get(), id);
    if (!w || w->rect.empty() || !w->enabled) return false;
    const int32_t x = (w->rect.x0 + w->rect.x1) / 2, y = (w->rect.y0 + w->rect.y1) / 2;
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
    return true;
}

void set_orbit(ViewerState& s, float yaw, float pitch, float zoom) {
    OrbitPose& target = s.view_cameras.orbit_target;
    target.yaw = yaw, target.pitch = pitch, target.zoom = zoom;
    s.view_cameras.orbit_shown = target;
}

// The setup of the window's state with this camera and model, as the only
// setup of the card, picked.
void offer_setup(ViewerState& s, float yaw, float zoom, const std::string& model) {
    SceneState st = setup_to_keep(s);
    st.cam_azimuth = yaw;
    st.cam_zoom = zoom;
    st.model = model;
    DisplayPanel& p = s.display_panel;
    p.set_setups({NamedSetup{u"Named", write_scene_state(st)}});
}

}  // namespace

TEST(NamedSetups, ASavedSetupBringsItsCameraBackWhenLoaded) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    CardSheet* sheet = open_setups_card(v);
    ASSERT_NE(sheet, nullptr) << "the setups card is not laid out at " << W << " x " << H;

    set_orbit(v.s, 1.2f, 0.4f, 2.0f);
    for (wchar_t c : std::wstring(L"Dusk")) SendMessageW(v.w, WM_CHAR, WPARAM(c), 1);
    ASSERT_TRUE(click_control(v, *sheet, setups_ids::kSave));
    ASSERT_EQ(v.s.display_panel.setups.size(), 1u);

    set_orbit(v.s, -0.4f, 0.1f, 0.8f);
    ASSERT_TRUE(click_control(v, *sheet, kFirstTile));
    ASSERT_TRUE(click_control(v, *sheet, setups_ids::kLoad)) << "Load is not enabled with the setup picked";
    const OrbitPose& target = v.s.view_cameras.orbit_target;
    EXPECT_FLOAT_EQ(target.yaw, 1.2f) << "the loaded setup's camera was not applied";
    EXPECT_FLOAT_EQ(target.pitch, 0.4f);
    EXPECT_FLOAT_EQ(target.zoom, 2.0f);
    EXPECT_FLOAT_EQ(v.s.scene_state.cam_azimuth, 1.2f);
    EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_shown.yaw, -0.4f) << "the view heads for the camera; it does not jump";
    SceneLines left;
    EXPECT_FALSE(v.s.display_panel.take_chosen_setup(left)) << "the loaded setup was left waiting in the panel";
}

// In the 2D mode with "Lock angles" on, a loaded setup keeps its own camera
// (the lock settles the view when the lock, the sheet's directions or its
// pitch change, or after an orbit drag), and turning the lock on settles it.
TEST(NamedSetups, ALoadedSetupKeepsItsCameraUnderTheSpriteLock) {
    HiddenViewer v;
    show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    CardSheet* sheet = open_setups_card(v);
    ASSERT_NE(sheet, nullptr);
    DisplayPanel& p = v.s.display_panel;
    p.set_sprite_cards_available(true);
    p.set_mode(kSpriteMode);
    on_panel_edit(v.s, v.w);
    ASSERT_TRUE(sprite_lock_on(v.s)) << "the 2D mode does not lock the angles";
    const SpriteSheetSettings cells = p.sprite_sheet_settings();
    const int32_t turning = cells.angles - (cells.top_and_bottom ? 2 : 0);
    const SpriteSnapAngles snapped = sprite_snap_angles(1.2f, uint32_t(turning), p.sprite_export_settings().tilt);
    ASSERT_NE(snapped.yaw, 1.2f);

    set_orbit(v.s, 0.2f, 0.3f, 1.0f);
    sheet = open_setups_card(v);  // the mode's change closed it
    ASSERT_NE(sheet, nullptr);
    offer_setup(v.s, 1.2f, 1.5f, "");  // after the opening, which reads the host's list
    ASSERT_TRUE(click_control(v, *sheet, kFirstTile));
    ASSERT_TRUE(click_control(v, *sheet, setups_ids::kLoad));
    EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.yaw, 1.2f) << "the lock turned the view off the setup's camera";
    EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.zoom, 1.5f);

    // The lock turned off and on again settles the view on a direction.
    ASSERT_NE(p.sc.lock_angles, nullptr);
    p.sc.lock_angles->on = false;
    on_panel_edit(v.s, v.w);
    EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.yaw, 1.2f);
    p.sc.lock_angles->on = true;
    on_panel_edit(v.s, v.w);
    EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.yaw, snapped.yaw) << "turning the lock on left the view off its directions";
    EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.pitch, snapped.pitch);
}

TEST(NamedSetups, ASetupNamingTheShownOrAMissingModelIsAppliedToTheShownModel) {
    struct Case {
        const char* what;
        std::string model;
        const wchar_t* note;
    };
    const Case cases[] = {
        {"no model", "", L""},
        {"the shown model in other letters", "MODEL.OBJ", L""},
        {"a model that is not there", "C:\\nowhere\\gone.obj", L"that setup's model could not be found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HiddenViewer v;
        show_model(v.s, box_mesh({-1, -1, -1}, {1, 1, 1}));
        CardSheet* sheet = open_setups_card(v);
        ASSERT_NE(sheet, nullptr);
        set_orbit(v.s, 0.2f, 0.3f, 1.0f);
        offer_setup(v.s, 2.0f, 1.5f, c.model);
        ASSERT_TRUE(click_control(v, *sheet, kFirstTile));
        ASSERT_TRUE(click_control(v, *sheet, setups_ids::kLoad));
        EXPECT_EQ(v.s.file_path, L"model.obj") << "no other file is opened";
        EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.yaw, 2.0f);
        EXPECT_FLOAT_EQ(v.s.view_cameras.orbit_target.zoom, 1.5f);
        EXPECT_EQ(v.s.setup_note, c.note);
    }
}
