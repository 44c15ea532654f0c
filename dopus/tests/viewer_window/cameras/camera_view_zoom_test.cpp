// The zoom of the view through a scene camera shown through its track: the
// factor's steps, and the wheel of a real window narrowing and widening the
// camera's lens while the camera stays where it is.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "viewer_window/cameras/camera_view_zoom.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/input/input_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// tan of half the view's field over tan of half the camera's own lens.
float shown_zoom(const ViewerState& s, float lens_mm) {
    return std::tan(fov_from_focal_length(lens_mm) / 2) / std::tan(s.camera_view.vertical_fov / 2);
}

void wheel(HWND w, int delta) {
    RECT r{};
    GetClientRect(w, &r);
    POINT at{r.right / 4, r.bottom / 2};
    ClientToScreen(w, &at);
    SendMessageW(w, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(at.x, at.y));
}

}  // namespace

TEST(CameraViewZoom, TheFactorIsKeptWithinItsRangeAndSnapsToOne) {
    const struct {
        float factor, x, expected;
    } rows[] = {
        {1, 100, 8},       {1, 0.001f, 0.25f}, {1, 0.999f, 1},  {1.1f, 1 / 1.1f, 1},
        {1, 1.02f, 1},     {1, 1.021f, 1.021f}, {2, 1.5f, 3},    {8, 1.1f, 8},
        {0.25f, 0.5f, 0.25f}, {4, 0.25f, 1},
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ(next_camera_zoom(r.factor, r.x), r.expected) << r.factor << " x " << r.x;
}

TEST(CameraViewZoom, TheWheelZoomsTheLensOfTheCameraShownAndStartsAgainForAnother) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(camera_view_zoom(s, v.w, 2))
        << "no scene camera is shown";
    s.animation.cameras.resize(2);
    s.animation.cameras[0].eye = {6, 0, 0};
    s.animation.cameras[1].eye = {0, 0, 8};
    s.animation.cameras[1].lens_mm = 35;
    s.camera_card.looked_through = true;
    s.camera_choice = 0;
    ASSERT_EQ(shown_camera_track(s), 0);

    // Three notches in, one out: the factor builds up notch by notch.
    wheel(v.w, 120);
    wheel(v.w, 120);
    wheel(v.w, 120);
    EXPECT_NEAR(shown_zoom(s, kDefaultLensMm), 1.1f * 1.1f * 1.1f, 1e-3f);
    wheel(v.w, -120);
    EXPECT_NEAR(shown_zoom(s, kDefaultLensMm), 1.1f * 1.1f, 1e-3f);
    EXPECT_EQ(s.animation.cameras[0].eye.x, 6) << "the camera stays";
    EXPECT_EQ(s.camera_view.chosen_scene_camera, 0);
    EXPECT_NEAR(s.display_panel.vertical_fov(), s.camera_view.vertical_fov, 1e-4f) << "the lens slider follows";

    // Far out the lens widens, down to a quarter of the zoom.
    for (int i = 0; i < 40; ++i) wheel(v.w, -120);
    EXPECT_NEAR(shown_zoom(s, kDefaultLensMm), 0.25f, 1e-3f);
    wheel(v.w, 120 * 14);
    wheel(v.w, 120);
    EXPECT_NEAR(shown_zoom(s, kDefaultLensMm), 1, 0.1f) << "and comes back in as many notches";

    // Another camera shown starts from its own lens.
    ASSERT_TRUE(camera_view_zoom(s, v.w, 4));
    s.camera_choice = 1;
    ASSERT_TRUE(camera_view_zoom(s, v.w, 2));
    EXPECT_NEAR(shown_zoom(s, 35), 2, 1e-3f);

    // Any other way back to the camera shows its own lens, and the next
    // notch starts from there, not from the zoom the pane no longer shows.
    look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, v.w));
    EXPECT_NEAR(shown_zoom(s, 35), 1, 1e-4f);
    ASSERT_TRUE(camera_view_zoom(s, v.w, 1.5f));
    EXPECT_NEAR(shown_zoom(s, 35), 1.5f, 1e-3f);

    // A parallel camera keeps its field; the factor is still kept.
    s.animation.cameras[1].projection = 1;
    const float before = s.camera_view.vertical_fov;
    ASSERT_TRUE(camera_view_zoom(s, v.w, 0.5f));
    EXPECT_NE(s.camera_view.vertical_fov, before);
    EXPECT_NEAR(s.camera_view.vertical_fov, fov_from_focal_length(35), 1e-4f) << "no zoom for a parallel camera";

    // With the zoomed camera removed, the camera shown next starts at 1.
    s.animation.cameras[1].projection = 0;
    ASSERT_TRUE(camera_view_zoom(s, v.w, 3));
    remove_camera_track(s, 1);
    ASSERT_EQ(shown_camera_track(s), 0);
    ASSERT_TRUE(camera_view_zoom(s, v.w, 1.5f));
    EXPECT_NEAR(shown_zoom(s, kDefaultLensMm), 1.5f, 1e-3f);

    // Without a camera shown the wheel zooms the orbit again.
    s.camera_card.looked_through = false;
    const float fov = s.camera_view.vertical_fov, zoom = s.view_cameras.orbit_target.zoom;
    wheel(v.w, 120);
    EXPECT_NEAR(s.view_cameras.orbit_target.zoom, zoom * 1.1f, 1e-4f);
    EXPECT_EQ(s.camera_view.vertical_fov, fov);
}
