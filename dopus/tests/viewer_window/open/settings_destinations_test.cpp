// Where a window's adopted viewer settings go: the view, the picture, the
// panels and their snapping, with unset values leaving the current ones.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <optional>
#include <string>

#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/viewer_records/settings/settings_adoption.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/settings_destinations.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;

std::string rect_text(const ui::Rect& r) {
    return std::to_string(r.x0) + " " + std::to_string(r.y0) + " " + std::to_string(r.x1) + " " + std::to_string(r.y1);
}

TEST(SettingsDestinations, TheAdoptedValuesReachTheViewAndThePanels) {
    HWND w = make_viewer_window(0, 200, 150, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;

    ViewerSettings read;
    read.exposure_ev = 9;  // held to 5
    read.gamma = 2.4f;
    read.capture_scale = 7;  // held to 4
    read.ui_tooltips = 0;
    read.lens_focal_mm = 50;
    read.snap_on = 1;
    read.snap_move_step = 0.25f;
    read.shadowed_lights = 4;
    read.pixel_readout = 0;
    s.settings = settings_in_range(read).settings;
    const float turn_before = p.turntable_speed();
    apply_viewer_settings(s, w, 0);
    EXPECT_EQ(p.exposure_value, 5.0f);
    EXPECT_EQ(s.image_fit.ev, 5.0f);
    EXPECT_NEAR(s.image_fit.gamma, 2.4f, 1e-6f);
    EXPECT_EQ(p.capture_scale, 4);
    EXPECT_FALSE(p.tooltips_on);
    EXPECT_FALSE(s.image_panel.readout_on);
    const int32_t sensor = p.lens.sensor >= 0 && size_t(p.lens.sensor) < sensors().size() ? p.lens.sensor : 0;
    EXPECT_NEAR(s.camera_view.vertical_fov, lens_vertical_fov(50, sensors()[size_t(sensor)].height_mm), 1e-3f)
        << "the panel's field for a 50 mm lens";
    EXPECT_NEAR(lens_vertical_fov(50), 2 * std::atan(12.0f / 50), 1e-6f);
    EXPECT_EQ(p.snap.snap, 1);
    EXPECT_EQ(p.snap.move_step, 0.25f);
    EXPECT_EQ(p.lighting.shadow_casters, 4);
    EXPECT_EQ(p.turntable_speed(), turn_before) << "an unset rate leaves the turntable alone";
    EXPECT_EQ(s.settings.look, p.look) << "the window takes the panel's held look back";

    EXPECT_TRUE(p.notebook_float_rect.empty()) << "no notebook rectangle was stored";

    // A notebook rectangle is taken whole; a width of 0 leaves it as it is.
    read.notebook_x = 10, read.notebook_y = 20, read.notebook_w = 300, read.notebook_h = 200;
    read.time_dock_open = 1;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 0);
    EXPECT_EQ(rect_text(p.notebook_float_rect), "10 20 310 220");
    EXPECT_TRUE(p.timeline_dock_wanted);
    read.notebook_w = 0;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 0);
    EXPECT_EQ(rect_text(p.notebook_float_rect), "10 20 310 220");

    // A parallel projection takes a 5-degree field whatever the lens says.
    read.projection = 1;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 0);
    EXPECT_EQ(s.camera_view.projection, 1);
    EXPECT_NEAR(s.camera_view.vertical_fov, kParallelFov, 1e-7f);

    // The environment found by name wins over the stored number.
    read.env_id = 2;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 5);
    EXPECT_EQ(s.libraries.environment_index, 5);
    apply_viewer_settings(s, w, 0);
    EXPECT_EQ(s.libraries.environment_index, 2);
    DestroyWindow(w);
}

TEST(SettingsDestinations, TheRailFlagsLinksAndLightsReachThePanel) {
    HWND w = make_viewer_window(0, 900, 600, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    testing::show_model(s, testing::box_mesh({-1, -1, -1}, {1, 1, 1}));
    const LightRigRecord rig_before = p.lighting.rig;

    ViewerSettings read;
    read.gnomon = 1;
    read.link_floor_grid = 1;
    read.link_docks = 0;
    read.light_grab = 1;
    read.light_handles_edit = 1;
    read.lights_file = 0;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 0);
    auto* axes = dynamic_cast<ui::IconButton*>(p.find_control(34));
    ASSERT_NE(axes, nullptr);
    EXPECT_TRUE(axes->on);
    EXPECT_TRUE(p.floor.floor_and_grid);
    EXPECT_FALSE(p.floor.scene_and_timeline);
    EXPECT_TRUE(light_editing_shown(s));
    auto* move = dynamic_cast<ui::IconButton*>(p.find_control(toolbar_ids::kMoveLights));
    ASSERT_NE(move, nullptr);
    EXPECT_TRUE(move->on);
    EXPECT_EQ(p.scene_list.group_switches[1], std::optional<bool>(false));
    EXPECT_EQ(p.scene_list.group_switches[0], std::nullopt) << "an unset group switch stays unset";
    EXPECT_EQ(p.lighting.rig.lights[0].intensity, rig_before.lights[0].intensity)
        << "a file without a light setup leaves the rig alone";

    // A stored setup: held to the controls' ranges, the setup tile shown
    // without its own lights replacing the stored ones, and taken back.
    read.lights_present = true;
    read.lights.master = true;
    read.lights.lights[0].on = true;
    read.lights.lights[0].intensity = 9000;
    read.lights.lights[1].distance = 0.5f;
    read.lights_setup = 2;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 0);
    EXPECT_TRUE(p.lighting.rig.master);
    EXPECT_EQ(p.lighting.rig.lights[0].intensity, 4096.0f);
    EXPECT_NEAR(p.lighting.rig.lights[1].distance, 1.1f, 1e-6f);
    EXPECT_EQ(p.lighting.preset, 2);
    EXPECT_EQ(s.settings.lights.lights[0].intensity, 4096.0f) << "the window takes the held lights back";
    EXPECT_EQ(s.settings.lights_setup, 2);
    read.lights_setup = 99;
    s.settings = settings_in_range(read).settings;
    apply_viewer_settings(s, w, 0);
    EXPECT_EQ(p.lighting.preset, -1) << "a setup the panel does not offer shows none";
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
