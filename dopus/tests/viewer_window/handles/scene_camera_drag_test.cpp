// The scene camera edited in the view: the pan and orbit arithmetic (a
// parallel pane pans by its half height, the orbit stops short of the
// pole), the drags through the window's presses while the camera's row is
// chosen (and the view's own drags when it is not), keying an animated
// camera, keying the shown camera from the view, and removing a camera with
// everything that names it.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/input/input_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// A pane camera at (0, 0, 10) looking down -z, its lens 0.5 high at unit
// distance.
Camera pane_camera() {
    Camera c;
    c.eye = {0, 0, 10};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 2 * std::atan(0.5f);
    return c;
}

AnimCamera camera_at_z(float z) {
    AnimCamera c;
    c.eye = {0, 0, z};
    c.aim = {0, 0, 0};
    return c;
}

void expect_near(const Vec3& a, const Vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

// A box shown with camera 0 at (0, 0, 5), the pane looking through it and
// its row chosen.
void show_camera_under_edit(ViewerState& s) {
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.animation.cameras = {camera_at_z(5)};
    s.camera_card.looked_through = true;
    s.scene_tree_state.selected_special_row = kSceneCameraRowFirst;
}

// A drag's camera from a press on `start`, aimed at the origin, seen
// through `pane`.
AnimCamera after_drag(const AnimCamera& start, const Camera& pane, bool orbit, float dx, float dy, uint32_t height) {
    SceneCameraDrag press;
    press.start = start;
    press.aim = {0, 0, 0};
    press.pane = pane;
    return scene_camera_after_drag(press, orbit, dx, dy, height);
}

}  // namespace

TEST(SceneCameraDrag, PanMovesEyeAndAimByTheLensHeightAtTheAim) {
    const Camera pane = pane_camera();
    // 2 tan(fov / 2) x distance 5 / height 100 = 0.05 a pixel.
    AnimCamera c = after_drag(camera_at_z(5), pane, false, 10, 0, 100);
    expect_near(c.eye, {-0.5f, 0, 5}, 1e-5f, "right drags the camera left");
    expect_near(c.aim, {-0.5f, 0, 0}, 1e-5f, "the aim moves with it");
    c = after_drag(camera_at_z(5), pane, false, 0, 10, 100);
    expect_near(c.eye, {0, 0.5f, 5}, 1e-5f, "down drags it up");
    // A parallel pane pans by its half height whatever the distance.
    Camera parallel = pane;
    parallel.projection = 1;
    parallel.view_half_height = 2;
    for (float z : {5.0f, 50.0f}) {
        c = after_drag(camera_at_z(z), parallel, false, 10, 0, 100);
        expect_near(c.eye, {-0.4f, 0, z}, 1e-5f, "parallel");
    }
    c = after_drag(camera_at_z(5), pane, false, 10, 10, 0);
    expect_near(c.eye, {0, 0, 5}, 0, "a pane without height moves nothing");
}

TEST(SceneCameraDrag, OrbitTurnsAboutTheAimAndStopsShortOfThePole) {
    const Camera pane = pane_camera();
    // 100 pixels across: -0.75 radians about the up axis, the distance kept.
    AnimCamera c = after_drag(camera_at_z(5), pane, true, 100, 0, 100);
    expect_near(c.eye, {5 * std::sin(-0.75f), 0, 5 * std::cos(-0.75f)}, 1e-4f, "turned");
    expect_near(c.aim, {0, 0, 0}, 0, "the aim stays");
    // Straight up far past the pole: the elevation stops at 1.5697963.
    c = after_drag(camera_at_z(5), pane, true, 0, 10000, 100);
    EXPECT_NEAR(std::asin(c.eye.y / 5), kCameraPitchLimit, 1e-4f);
    EXPECT_NEAR(std::hypot(c.eye.x, c.eye.y, c.eye.z), 5, 1e-4f);
    EXPECT_GT(c.eye.z, 0) << "it stays on its side of the aim";
    // An eye on the aim keeps a distance of at least 1e-6 along +z.
    c = after_drag(camera_at_z(0), pane, true, 10, 10, 100);
    EXPECT_TRUE(std::isfinite(c.eye.x) && std::isfinite(c.eye.y) && std::isfinite(c.eye.z));
}

TEST(SceneCameraDrag, TheWindowsDragsMoveTheCameraUnderEdit) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    show_camera_under_edit(s);
    ASSERT_EQ(camera_under_edit(s), 0);

    // A left drag orbits the camera about its aim.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(200, 150));
    EXPECT_EQ(s.pane_drag, Drag_Track_Orbit);
    send_move(w, MK_LBUTTON, 260, 150);
    SendMessageW(w, WM_LBUTTONUP, 0, at(260, 150));
    EXPECT_EQ(s.pane_drag, Drag_None);
    const AnimCamera& c = s.animation.cameras[0];
    EXPECT_NEAR(std::hypot(c.eye.x, c.eye.y, c.eye.z), 5, 1e-3f);
    EXPECT_GT(std::abs(c.eye.x), 1) << "turned";
    EXPECT_TRUE(s.animation.tracks.empty()) << "a camera without keys moves itself";
    EXPECT_EQ(s.camera_view.chosen_scene_camera, 0) << "the view follows the camera";

    // A Shift+middle drag pans it, eye and aim together.
    s.animation.cameras[0] = camera_at_z(5);
    SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT, at(200, 150));
    EXPECT_EQ(s.pane_drag, Drag_Track_Pan);
    send_move(w, MK_MBUTTON | MK_SHIFT, 200, 120);
    SendMessageW(w, WM_MBUTTONUP, 0, at(200, 120));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_NEAR(c.eye.y - c.aim.y, 0, 1e-4f);
    EXPECT_LT(c.aim.y, -0.01f) << "an upward drag moves the camera down";

    // An animated camera is keyed at the playhead; its record stays.
    s.animation.cameras[0] = camera_at_z(5);
    Track track = make_track("Camera");
    camera_curve(track, 0, kPropTz).keys = {make_key(0, 5), make_key(4, 5)};
    s.animation.tracks = {track};
    s.anim_time = 1;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(200, 150));
    send_move(w, MK_LBUTTON, 200, 200);
    SendMessageW(w, WM_LBUTTONUP, 0, at(200, 200));
    EXPECT_EQ(s.animation.cameras[0].eye.y, 0);
    EXPECT_GT(std::abs(camera_at(s.animation.cameras, s.animation.tracks, 0, 1).eye.y), 1);

    // Without its row chosen the drag is the view's.
    s.animation.tracks.clear();
    s.scene_tree_state.selected_special_row = -1;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(200, 150));
    EXPECT_EQ(s.pane_drag, Drag_Orbit);
    send_move(w, MK_LBUTTON, 260, 150);
    SendMessageW(w, WM_LBUTTONUP, 0, at(260, 150));
    expect_near(s.animation.cameras[0].eye, {0, 0, 5}, 0, "the camera stays");
}

TEST(SceneCameraDrag, RemovingACameraRenumbersWhatNamesTheOthers) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.animation.cameras = {camera_at_z(3), camera_at_z(4), camera_at_z(5)};
    ASSERT_TRUE(key_camera_cut(s.animation.tracks, 2, 1));
    s.camera_choice = 2;
    s.camera_view.chosen_scene_camera = 1;
    s.camera_view.pending_zoom_camera = 1;
    s.camera_view.pending_zoom = 2;
    s.camera_card.selected = 2;
    s.camera_card.looked_through = true;
    s.scene_tree_state.selected_special_row = kSceneCameraRowFirst + 2;

    remove_camera_track(s, 5);
    remove_camera_track(s, -1);
    ASSERT_EQ(s.animation.cameras.size(), 3u) << "out of the list: ignored";
    remove_camera_track(s, 1);
    ASSERT_EQ(s.animation.cameras.size(), 2u);
    EXPECT_EQ(s.animation.cameras[1].eye.z, 5);
    EXPECT_EQ(s.camera_choice, 1);
    EXPECT_EQ(s.camera_view.chosen_scene_camera, -1) << "the camera looked through went";
    EXPECT_EQ(s.camera_view.pending_zoom_camera, -1);
    EXPECT_EQ(s.camera_view.pending_zoom, 1);
    EXPECT_EQ(s.camera_card.selected, 1);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, kSceneCameraRowFirst + 1);
    EXPECT_EQ(active_camera(s.animation.tracks, 1, 2), 1) << "the cut follows its camera";

    remove_camera_track(s, 1);
    EXPECT_EQ(s.camera_choice, -1);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, -1);
    EXPECT_EQ(s.camera_card.selected, 0);
    EXPECT_TRUE(s.camera_card.looked_through);
    remove_camera_track(s, 0);
    EXPECT_TRUE(s.animation.cameras.empty());
    EXPECT_FALSE(s.camera_card.looked_through) << "no camera left to show";
    EXPECT_EQ(shown_camera_track(s), -1);
}

TEST(SceneCameraDrag, KeyingTheShownCameraTakesTheViewOnce) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(key_camera_at_playhead(s.animation, s.camera_card, camera_key_at_playhead(s, v.w))) << "no camera";
    s.animation.cameras = {camera_at_z(20), camera_at_z(30)};
    s.camera_choice = 1;
    s.anim_time = 2;
    ASSERT_TRUE(key_camera_at_playhead(s.animation, s.camera_card, camera_key_at_playhead(s, v.w)));
    EXPECT_TRUE(s.camera_card.looked_through) << "the pane shows scene cameras";
    RECT r{};
    GetClientRect(v.w, &r);
    const Camera view = view_camera_for(s, uint32_t(std::max<LONG>(1, r.right)), uint32_t(std::max<LONG>(1, r.bottom)));
    const AnimCamera keyed = camera_at(s.animation.cameras, s.animation.tracks, 1, 2);
    expect_near(keyed.eye, view.eye, 1e-4f, "the view's eye");
    expect_near(keyed.aim, view.target, 1e-4f, "the view's aim");
    EXPECT_NEAR(keyed.lens_mm, ::tarnwick::focal_length_mm(view.fov_y_radians), 1e-3f);
    EXPECT_EQ(camera_at(s.animation.cameras, s.animation.tracks, 0, 2).eye.z, 20) << "the other camera stays";
    EXPECT_FALSE(key_camera_at_playhead(s.animation, s.camera_card, camera_key_at_playhead(s, v.w)))
        << "the view equals the keyed pose: nothing keyed twice";

    // A ninth slot cannot be keyed.
    s.animation.cameras.resize(9, camera_at_z(40));
    s.camera_choice = 8;
    EXPECT_FALSE(key_camera_at_playhead(s.animation, s.camera_card, camera_key_at_playhead(s, v.w)));
}
