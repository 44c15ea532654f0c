// The wheel's dolly of the scene camera the pane is shown through.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/scene_camera_dolly.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

}  // namespace

TEST(SceneCameras, TheWheelDolliesTheShownCameraWhileItsRowIsChosen) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.animation.cameras.resize(2);
    s.animation.cameras[1].eye = {0, 0, 8};
    s.animation.cameras[1].aim = {0, 0, 0};
    // Not shown through a camera, or not through the chosen row's: the
    // wheel is the view's.
    s.scene_tree_state.selected_special_row = 0x10000041;
    s.camera_choice = 1;
    EXPECT_FALSE(dolly_scene_camera(s, v.w, 2)) << "the pane shows no scene camera";
    s.camera_card.looked_through = true;
    s.camera_choice = -1;
    EXPECT_EQ(shown_camera_track(s), 0) << "without cuts the first camera";
    EXPECT_FALSE(dolly_scene_camera(s, v.w, 2)) << "another camera's row";
    s.camera_choice = 1;
    EXPECT_EQ(shown_camera_track(s), 1);
    s.scene_tree_state.selected_special_row = -1;
    EXPECT_FALSE(dolly_scene_camera(s, v.w, 2)) << "no row chosen";
    s.scene_tree_state.selected_special_row = 0x10000041;
    EXPECT_FALSE(dolly_scene_camera(s, v.w, 0));
    EXPECT_FALSE(dolly_scene_camera(s, v.w, std::nanf("")));

    // A camera without keys moves itself; the aim stays.
    ASSERT_TRUE(dolly_scene_camera(s, v.w, 2));
    EXPECT_FLOAT_EQ(s.animation.cameras[1].eye.z, 4);
    EXPECT_EQ(s.animation.cameras[1].aim.z, 0);
    EXPECT_TRUE(s.animation.tracks.empty()) << "nothing keyed";
    EXPECT_EQ(s.camera_view.chosen_scene_camera, 1) << "the view follows the camera";
    // No nearer than 0.001 of the model's radius.
    ASSERT_TRUE(dolly_scene_camera(s, v.w, 1e9f));
    EXPECT_NEAR(s.animation.cameras[1].eye.z, 0.001f * bounding_sphere(s.scene.bounds), 1e-6f);

    // An animated camera is keyed at the playhead.
    s.animation.cameras[1].eye = {0, 0, 8};
    Track track = make_track("Camera");
    camera_curve(track, 1, kPropTz).keys = {make_key(0, 8), make_key(4, 8)};
    s.animation.tracks = {track};
    s.anim_time = 2;
    ASSERT_TRUE(dolly_scene_camera(s, v.w, 4));
    EXPECT_EQ(s.animation.cameras[1].eye.z, 8) << "the record stays";
    EXPECT_NEAR(camera_at(s.animation.cameras, s.animation.tracks, 1, 2).eye.z, 2, 1e-4f);
    EXPECT_NEAR(camera_at(s.animation.cameras, s.animation.tracks, 1, 0).eye.z, 8, 1e-4f);

    // Through the window's wheel.
    s.animation.tracks.clear();
    RECT r{};
    GetClientRect(v.w, &r);
    POINT at{r.right / 4, r.bottom / 2};
    ClientToScreen(v.w, &at);
    SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(at.x, at.y));
    EXPECT_NEAR(s.animation.cameras[1].eye.z, 8 / 1.1f, 1e-4f);
}
