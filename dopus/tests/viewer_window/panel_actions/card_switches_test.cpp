// The cards' and the rail's switches clicked through the window's own mouse
// messages over a shown model: each click flips what its switch stands for
// exactly once (a second click turns it back), the switch shows the new
// state at once, and a switch that is a setting marks the settings to be
// written. Then the floor and the grid following each other, the live
// turntable turning the orbit, and "Reset view".
#include <windows.h>
#include <windowsx.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "stores/profile.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/widget.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/turntable.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr int32_t W = 1000, H = 760;

// A hidden viewer window showing a small model opened from a file, in a
// profile of its own.
struct ModelViewer {
    tw_test::Profile profile;
    tw_test::TempDir dir;
    HWND w = nullptr;
    ViewerState* s = nullptr;

    ModelViewer() {
        const fs::path model = dir.path() / "stool.obj";
        std::ofstream(model, std::ios::binary) << "v -0.5 0 -0.3\nv 0.5 0 -0.3\nv 0 0 0.6\nv 0 1 0\n"
                                                  "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n";
        w = make_viewer_window(0, W, H, false);
        if (!w) return;
        s = viewer_state_of(w);
        pump_until([&] { return s->opening.ready; });
        if (open_file(*s, w, model.c_str(), OpenOptions{}))
            pump_until([&] { return !s->pending_open && s->content_kind == ContentKind::model; }, 30000);
    }
    ModelViewer(const ModelViewer&) = delete;
    ModelViewer& operator=(const ModelViewer&) = delete;
    ~ModelViewer() {
        if (!w) return;
        if (GetCapture() == w) ReleaseCapture();
        DestroyWindow(w);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    bool ready() const { return s && s->content_kind == ContentKind::model; }
};

// Where the user finds control `id`: on the card that holds it (opened
// first), else on the rail or the strip; empty when it is not laid out.
ui::Rect control_rect(DisplayPanel& p, int32_t id) {
    p.layout(W, H);
    for (const ControlEntry& e : p.card_control_list()) {
        if (e.id != id) continue;
        if (p.open_card != e.card_id) p.toggle_popup(e.card_id);
        p.layout(W, H);
        const CardSheet* sheet = p.sheet(e.card_id);
        if (!sheet || !sheet->shown) return {};
        const ui::Widget* found = ui::find_widget(sheet->root.root.get(), id);
        return found && found->visible ? found->rect : ui::Rect{};
    }
    const ui::Widget* bar = p.find_control(id);
    return bar && bar->visible ? bar->rect : ui::Rect{};
}

void click(ModelViewer& v, const ui::Rect& r) {
    const int32_t x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
}

bool toggle_on(const ui::Toggle* t) { return t && t->on; }

bool rail_on(const DisplayPanel& p, int32_t id) {
    const auto* b = dynamic_cast<const ui::IconButton*>(p.find_control(id));
    return b && b->on;
}

TEST(CardSwitches, EachClickFlipsItsSwitchOnce) {
    ModelViewer v;
    ASSERT_TRUE(v.ready()) << "the model did not open";
    ViewerState& s = *v.s;
    DisplayPanel& p = s.display_panel;
    // The 2D mode's cards are offered as for a model that can make a sheet.
    p.set_sprite_cards_available(true);
    using Read = std::function<bool(const ViewerState&)>;
    struct Case {
        int32_t id;
        const char* name;
        Read state;    // what the switch stands for
        Read shows;    // what its switch (or rail entry) shows right after the press
        bool setting;  // the settings are to be written after the click
        bool shown;    // clicked on its card, else (a rail entry or a card the model does not
                       // offer) pressed as the panel's release hands it over
        int32_t mode = 0;  // the panel mode whose cards hold the switch
    };
    const auto on = [](auto pick) { return [pick](const ViewerState& x) { return toggle_on(pick(x.display_panel)); }; };
    const auto rig_light = [](size_t l) {
        return [l](const ViewerState& x) {
            return x.display_panel.lighting.rig.lights[l].on && x.scene_state.rig.lights[l].on;
        };
    };
    const auto rig_toggle = [on](size_t l) {
        return on([l](const DisplayPanel& q) { return q.lc.light_toggles[l]; });
    };
    const Case cases[] = {
        {17, "Tooltips", [](const ViewerState& x) { return x.display_panel.tooltips_on; },
         on([](const DisplayPanel& q) { return q.mc.model_tooltips_toggle; }), true, true},
        {285, "Parallel (orthographic)", [](const ViewerState& x) { return x.camera_view.projection == 1; },
         on([](const DisplayPanel& q) { return q.mc.parallel_toggle; }), false, true},
        {298, "Floor", [](const ViewerState& x) { return x.display_panel.floor.on && x.scene_state.floor_on; },
         on([](const DisplayPanel& q) { return q.mc.floor_toggle; }), true, true},
        {711, "Show floor", [](const ViewerState& x) { return x.display_panel.floor.on; },
         on([](const DisplayPanel& q) { return q.mc.floor_toggle; }), true, false},
        {699, "Grid", [](const ViewerState& x) { return x.display_panel.look.floor.grid; },
         on([](const DisplayPanel& q) { return q.mc.grid_toggle; }), true, false},
        {150, "Turntable", [](const ViewerState& x) { return continuous_motion_on(x); },
         on([](const DisplayPanel& q) { return q.cc.turntable; }), false, true},
        {147, "Turn the other way", [](const ViewerState& x) { return x.handles.turntable_reversed; },
         on([](const DisplayPanel& q) { return q.cc.turn_reverse; }), true, true},
        {341, "Keep the lighting still", on([](const DisplayPanel& q) { return q.cc.still_lighting; }),
         on([](const DisplayPanel& q) { return q.cc.still_lighting; }), true, true},
        {637, "Near clip from nearest surface", [](const ViewerState& x) { return x.display_panel.lens.near_auto; },
         on([](const DisplayPanel& q) { return q.mc.near_auto_toggle; }), true, true},
        {scene_ids::kAskBeforeRemoving, "Ask before removing",
         on([](const DisplayPanel& q) { return q.lists.ask_before_removing; }),
         on([](const DisplayPanel& q) { return q.lists.ask_before_removing; }), true, false},
        {717, "Repair motion", on([](const DisplayPanel& q) { return q.rc.repair; }),
         on([](const DisplayPanel& q) { return q.rc.repair; }), true, true},
        {28, "Set orbit centre", [](const ViewerState& x) { return x.handles.pick_pivot; },
         [](const ViewerState& x) { return rail_on(x.display_panel, 28); }, false, false},
        {33, "Scale reference", [](const ViewerState& x) { return rail_on(x.display_panel, 33); },
         [](const ViewerState& x) { return rail_on(x.display_panel, 33); }, true, false},
        {34, "Origin and axes", [](const ViewerState& x) { return rail_on(x.display_panel, 34); },
         [](const ViewerState& x) { return rail_on(x.display_panel, 34); }, true, false},
        {447, "Show overhangs", [](const ViewerState& x) { return x.scene_state.display_mode == 18; },
         on([](const DisplayPanel& q) { return q.ms.overhang_toggle; }), false, true, 1},
        {0x4900E, "Show thin walls", [](const ViewerState& x) { return x.scene_state.display_mode == 22; },
         on([](const DisplayPanel& q) { return q.ms.thin_walls_toggle; }), false, true, 1},
        {0x49006, "Cut", [](const ViewerState& x) { return x.display_panel.cut_on; },
         on([](const DisplayPanel& q) { return q.ms.cut_toggle; }), true, true, 1},
        {rig_ids::kMoveThisJointOnly, "Move this joint only", on([](const DisplayPanel& q) { return q.rc.move_only; }),
         on([](const DisplayPanel& q) { return q.rc.move_only; }), false, false},
        {rig_ids::kRigidPieces, "Rigid pieces", [](const ViewerState& x) { return x.rig.bind_flags[1] != 0; },
         on([](const DisplayPanel& q) { return q.rc.rigid; }), false, false},
        {620, "Lock angles", [](const ViewerState& x) { return x.settings.sprite_lock != 0; },
         on([](const DisplayPanel& q) { return q.sc.lock_angles; }), true, true, 4},
        {35, "Point lights", [](const ViewerState& x) { return x.display_panel.lighting.rig.master && x.scene_state.rig.master; },
         on([](const DisplayPanel& q) { return q.lc.lights_rig_toggle; }), true, true},
        {498, "Shadows", [](const ViewerState& x) { return x.scene_state.rig.shadow_samples != 0; },
         on([](const DisplayPanel& q) { return q.lc.shadows_toggle; }), true, true},
        {499, "Contact shadows", [](const ViewerState& x) { return x.display_panel.lighting.contact_shadows_on; },
         on([](const DisplayPanel& q) { return q.lc.contact_shadows_toggle; }), true, true},
        {502, "File lights", [](const ViewerState& x) { return x.display_panel.lighting.file_lights_on; },
         on([](const DisplayPanel& q) { return q.lc.file_lights_toggle; }), true, true},
        {503, "Glowing lights", [](const ViewerState& x) { return x.display_panel.lighting.glowing_lights_on; },
         on([](const DisplayPanel& q) { return q.lc.glowing_lights_toggle; }), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.set_mode(c.mode);
        ASSERT_EQ(p.mode, c.mode);
        const bool before = c.state(s);
        EXPECT_EQ(c.shows(s), before) << "the switch does not show what it stands for";
        for (int press = 1; press <= 2; ++press) {
            s.settings_write_pending = false;
            if (c.shown) {
                const ui::Rect r = control_rect(p, c.id);
                ASSERT_FALSE(r.empty()) << "control " << c.id << " is not laid out";
                click(v, r);
            } else {
                apply_panel_press(s, v.w, unsigned(c.id));
            }
            const bool want = press == 1 ? !before : before;
            EXPECT_EQ(c.state(s), want) << "press " << press;
            EXPECT_EQ(c.shows(s), want) << "press " << press << ": the switch shows otherwise";
            if (c.setting) {
                EXPECT_TRUE(s.settings_write_pending) << "press " << press;
            }
        }
        p.close_popup();
    }
    p.set_mode(0);

    // The rig's own lights, while the rig is on: each switch turns its
    // light on or off and makes it the selected light.
    if (!p.lighting.rig.master) apply_panel_press(s, v.w, 35);
    ASSERT_TRUE(p.lighting.rig.master);
    for (size_t l : {size_t(2), size_t(0), size_t(1)}) {
        SCOPED_TRACE(::testing::Message() << "rig light " << l);
        const int32_t id = kLightToggleBase + int32_t(l);
        const bool before = rig_light(l)(s);
        for (int press = 1; press <= 2; ++press) {
            s.settings_write_pending = false;
            const ui::Rect r = control_rect(p, id);
            ASSERT_FALSE(r.empty()) << "control " << id << " is not laid out";
            click(v, r);
            const bool want = press == 1 ? !before : before;
            EXPECT_EQ(rig_light(l)(s), want) << "press " << press;
            EXPECT_EQ(rig_toggle(l)(s), want) << "press " << press << ": the switch shows otherwise";
            EXPECT_EQ(p.lighting.selected_light, int32_t(l)) << "press " << press;
            EXPECT_TRUE(s.settings_write_pending) << "press " << press;
        }
    }
    p.close_popup();
}

// With "Floor and grid together" the other follows the one switched; apart,
// it stays.
TEST(CardSwitches, TheFloorAndTheGridFollowEachOtherWhenTogether) {
    ModelViewer v;
    ASSERT_TRUE(v.ready());
    ViewerState& s = *v.s;
    DisplayPanel& p = s.display_panel;
    struct Case {
        int32_t id;
        bool together, floor_before, grid_before, floor_after, grid_after;
    };
    const Case cases[] = {
        {298, true, false, false, true, true},  {298, true, true, true, false, false},
        {298, false, false, true, true, true},  {298, true, true, false, false, false},
        {699, true, true, false, true, true},   {699, true, false, false, true, true},
        {699, false, true, true, true, false},  {711, true, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << (c.together ? " together" : " apart") << " floor "
                                        << c.floor_before << " grid " << c.grid_before);
        p.set_floor_and_grid(c.together);
        p.set_floor_shown(c.floor_before);
        LookSettings look = p.look;
        look.floor.grid = c.grid_before;
        p.set_look(look);
        apply_panel_press(s, v.w, unsigned(c.id));
        EXPECT_EQ(p.floor.on, c.floor_after);
        EXPECT_EQ(p.look.floor.grid, c.grid_after);
        EXPECT_EQ(p.grid_shown, c.grid_after) << "the rail and the floor card's grid switch";
        EXPECT_EQ(s.scene_state.floor_on, c.floor_after) << "the window did not take the floor";
    }
}

// While the turntable is on the orbit's target turns at the card's speed, the
// other way with "Turn the other way"; an orbit drag, the free camera or the
// turntable off leave it where it is.
TEST(CardSwitches, TheTurntableTurnsTheOrbit) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, 0, -1}, {1, 1, 1}));
    s.scene.z_up = 1;
    DisplayPanel& p = s.display_panel;
    p.set_turntable_speed(90);
    const float quarter = 0.5f * 3.14159265f;  // 90 degrees a second for one second
    struct Case {
        const char* name;
        bool on, reversed, orbit_drag, free_camera;
        float turn;
    };
    const Case cases[] = {
        {"on", true, false, false, false, quarter},
        {"the other way", true, true, false, false, -quarter},
        {"off", false, false, false, false, 0},
        {"while the orbit is dragged", true, false, true, false, 0},
        {"with the free camera", true, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.view_cameras.free_camera = false;
        s.pane_drag = Drag_None;
        set_continuous_motion(s, v.w, c.on);
        ASSERT_EQ(continuous_motion_on(s), c.on);
        if (p.cc.turn_reverse) p.cc.turn_reverse->on = c.reversed;
        s.pane_drag = c.orbit_drag ? Drag_Orbit : Drag_None;
        s.view_cameras.free_camera = c.free_camera;
        s.glide.active = false;
        s.view_cameras.orbit_target.yaw = 0;
        EXPECT_EQ(turntable_step(turntable_turn(s), s.handles, s.view_cameras, 1.0f), c.on && !c.free_camera)
            << "the frame loop's hold";
        EXPECT_NEAR(s.view_cameras.orbit_target.yaw, c.turn, 1e-4f);
    }
}

// "Reset view" brings the pane's own perspective camera back to its home
// orbit from a parallel view that was turned, zoomed and moved.
TEST(CardSwitches, ResetViewReturnsHome) {
    ModelViewer v;
    ASSERT_TRUE(v.ready());
    ViewerState& s = *v.s;
    apply_panel_press(s, v.w, 285);
    ASSERT_EQ(s.camera_view.projection, 1);
    OrbitPose& o = s.view_cameras.orbit_target;
    o.yaw = 2, o.pitch = -0.3f, o.zoom = 3, o.offset = Vec3{1, 2, 3};
    s.camera_view.named_viewpoint = 2;
    apply_panel_press(s, v.w, 11);
    const OrbitPose home;
    EXPECT_EQ(s.camera_view.projection, 0);
    EXPECT_FALSE(s.display_panel.lens.parallel);
    EXPECT_NEAR(s.camera_view.vertical_fov, 0.6981317f, 1e-6f);
    EXPECT_EQ(s.camera_view.named_viewpoint, -1);
    EXPECT_EQ(o.yaw, home.yaw);
    EXPECT_EQ(o.pitch, home.pitch);
    EXPECT_EQ(o.zoom, 1);
    EXPECT_EQ(o.offset.x, 0);
    EXPECT_EQ(o.offset.y, 0);
    EXPECT_EQ(o.offset.z, 0);
}

}  // namespace

namespace {

// The lens slider, a bone's reach slider and "Start here" hand their card's
// value to the window.
TEST(CardSwitches, SlidersAndPlacesReachTheWindow) {
    ModelViewer v;
    ASSERT_TRUE(v.ready());
    ViewerState& s = *v.s;
    DisplayPanel& p = s.display_panel;

    p.toggle_popup(19);
    p.layout(W, H);
    ASSERT_NE(p.lens_slider, nullptr);
    const float fov_before = s.camera_view.vertical_fov;
    p.lens_slider->value = std::log(85.0f);  // a long lens: a narrower field
    apply_panel_press(s, v.w, 286);
    EXPECT_LT(s.camera_view.vertical_fov, fov_before);
    EXPECT_NEAR(s.camera_view.vertical_fov, p.vertical_fov(), 1e-6f);

    p.toggle_popup(rig_ids::kCard);
    p.layout(W, H);
    ASSERT_NE(p.rc.reach, nullptr);
    s.scene.bones.resize(2);
    s.rig.held_joint = 1;
    p.rc.reach->value = 2.5f;
    apply_panel_press(s, v.w, rig_ids::kReach);
    ASSERT_EQ(s.rig.reaches.size(), 2u);
    EXPECT_EQ(s.rig.reaches[1].values[0], 2.5f);
    EXPECT_EQ(s.rig.reaches[0].values[0], 1.0f) << "another bone's reach changed";

    s.handles.capture_places.places.resize(2);
    p.place_picked = 1;
    const int32_t chosen[] = {1, -1};  // the start place again chooses none
    for (int32_t want : chosen) {
        apply_panel_press(s, v.w, 708);
        EXPECT_EQ(s.handles.capture_places.start, want);
        EXPECT_EQ(p.place_start, want);
    }
}

}  // namespace
