// The sprite lock: a released orbit in the 2D mode settles on a sheet
// direction at the sheet's pitch, and nothing else is turned.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>

#include "viewer_window/capture/sprite_snap.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using testing::make_viewer_window;

constexpr float kPi = 3.14159265f;

// Yaws go in and come out in radians, while the pitch goes in as degrees and comes out in radians.
TEST(SpriteSnap, TheNearestDirectionAndTheHeldPitch) {
    struct Case {
        float yaw;
        uint32_t directions;
        float pitch_degrees;
        float want_yaw, want_pitch;
    };
    // The wanted yaw is the nearest whole multiple of a full turn over the directions. With 8
    // directions a step is pi/4, so 2.0 / 0.785 = 2.55 rounds to 3 steps, or 0.75 pi. A pitch that
    // is not a number comes out as 0.
    const Case cases[] = {
        {0.5f, 8, 30, kPi / 4, kPi / 6},          // 28.6 degrees to 45
        {0.3f, 8, 30, 0, kPi / 6},                // 17.2 degrees to 0
        {-2.0f, 4, 0, -kPi / 2, 0},               // negative turns stay negative
        {3.0f, 16, 90, kPi, 1.5697963f},          // 171.9 degrees to 180; pitch short of 90
        {1.0f, 0, -10, 0, 0},                     // one direction; no negative pitch
        {2.0f, 8, std::numeric_limits<float>::quiet_NaN(), kPi * 0.75f, 0},
    };
    for (const Case& c : cases) {
        const SpriteSnapAngles a = sprite_snap_angles(c.yaw, c.directions, c.pitch_degrees);
        EXPECT_NEAR(a.yaw, c.want_yaw, 1e-5f) << c.yaw << " over " << c.directions;
        // The tolerance has to stay well under 0.001, the gap between the wanted 1.5697963 and a
        // true right angle, or the 90 degree case would prove nothing.
        EXPECT_NEAR(a.pitch, c.want_pitch, 1e-5f) << c.pitch_degrees;
    }
}

// Each refusal is set up alone and undone before the next, so that a false result has one cause.
TEST(SpriteSnap, OnlyTheLockedTwoDModeAtRestIsSnapped) {
    HWND w = make_viewer_window(0, 900, 600, false);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    testing::show_model(s, testing::box_mesh({-1, -1, -1}, {1, 1, 1}));
    // A reference to the live target, so the checks below read what the snap wrote.
    OrbitPose& orbit = s.view_cameras.orbit_target;
    orbit.yaw = 0.5f, orbit.pitch = 0.1f;
    FrameLoop& loop = s.frame_loop;
    EXPECT_FALSE(snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), loop, s.pane_frame, w)) << "not in the 2D mode";
    p.set_sprite_cards_available(true);
    p.set_mode(4);
    ASSERT_EQ(p.mode, 4);
    ASSERT_TRUE(sprite_lock_on(s));

    s.pane_drag = Drag_Orbit;
    EXPECT_FALSE(snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), loop, s.pane_frame, w))
        << "the orbit is still held";
    s.pane_drag = Drag_None;
    s.handles.turntable_on = true;
    EXPECT_FALSE(snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), loop, s.pane_frame, w)) << "the turntable turns";
    s.handles.turntable_on = false;
    // The refused calls must not have written the yaw, hence the exact compare.
    EXPECT_EQ(orbit.yaw, 0.5f);

    const SpriteSheetSettings sheet = p.sprite_sheet_settings();
    // Top and bottom views count among the angles but are not turns: 10 angles with both leave 8
    // directions.
    const int32_t turning = sheet.angles - (sheet.top_and_bottom ? 2 : 0);
    // Taken from the panel's own settings, so the test does not depend on their defaults.
    const SpriteSnapAngles want = sprite_snap_angles(0.5f, uint32_t(turning), p.sprite_export_settings().tilt);
    EXPECT_TRUE(snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), loop, s.pane_frame, w));
    EXPECT_FLOAT_EQ(orbit.yaw, want.yaw);
    EXPECT_FLOAT_EQ(orbit.pitch, want.pitch);
    EXPECT_TRUE(s.frame_loop.on) << "the view moves there";
    EXPECT_FALSE(snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), loop, s.pane_frame, w)) << "already on a direction";

    s.view_cameras.free_camera = true;
    // Off the direction again; otherwise the call would return false just for being already
    // settled.
    orbit.yaw = 0.5f;
    EXPECT_FALSE(snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), loop, s.pane_frame, w))
        << "the free camera is not locked";
    DestroyWindow(w);
}

}  // namespace
}  // namespace tarnwick::dopus
