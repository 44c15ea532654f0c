// The pane's view operations: the reduced-detail size, and in a real viewer
// window landmark points and the refocus cast into a model under the pane's
// pixels.
#include <gtest/gtest.h>

#include <string>

#include <cmath>
#include <vector>

#include "viewer_window/pane/view_operations.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

TEST(PaneView, ReducedDetailSizes) {
    struct Case {
        bool on;
        float moving;
        uint32_t width, height;
        ReducedSize expected;
    };
    const Case cases[] = {
        {true, 10, 800, 600, {true, 21, 16}},     // at least 16 rows
        {true, 300, 800, 600, {true, 400, 300}},
        {true, 299.6f, 800, 600, {true, 400, 300}},
        {true, 600, 800, 600, {false, 0, 0}},     // not below the pane's height
        {false, 300, 800, 600, {false, 0, 0}},
        {true, 300, 800, 0, {false, 0, 0}},
        {true, 16, 1, 1000, {true, 1, 16}},       // at least one column
        {true, std::nanf(""), 800, 600, {false, 0, 0}},
    };
    for (const Case& c : cases) {
        const ReducedSize r = reduced_detail_size(c.on, c.moving, c.width, c.height);
        EXPECT_EQ(r.reduced, c.expected.reduced) << c.moving << " of " << c.height;
        EXPECT_EQ(r.width, c.expected.width) << c.moving << " of " << c.height;
        EXPECT_EQ(r.height, c.expected.height) << c.moving << " of " << c.height;
    }
}

// A square 4 units across at z = 0 facing +z, with the orbit looking at it
// straight on.
Scene square() {
    Scene s;
    s.positions = std::vector<Vec3>{{-2, -2, 0}, {2, -2, 0}, {2, 2, 0}, {-2, 2, 0}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 0, 2, 3};
    s.bounds = Bounds{-2, -2, -0.1f, 2, 2, 0.1f};
    return s;
}

HWND model_window(ViewerState*& state) {
    HWND w = make_viewer_window(0, 400, 400, false);
    if (!w) return nullptr;
    pump_until([w] { return window_ready(*viewer_state_of(w)); });
    state = viewer_state_of(w);
    state->scene = square();
    state->content_kind = ContentKind::model;
    state->view_cameras.orbit_target.yaw = state->view_cameras.orbit_shown.yaw = 0;
    state->view_cameras.orbit_target.pitch = state->view_cameras.orbit_shown.pitch = 0;
    return w;
}

TEST(PaneView, RingOrientationFollowsTheAxisAcrossTheView) {
    Camera camera;
    camera.eye = {0, 0, 5};
    camera.target = {0, 0, 0};
    camera.up = {0, 1, 0};
    const struct {
        Vec3 joint, axis;
        float cosine, sine, facing;
    } rows[] = {
        {{0, 0, 0}, {0, 0, 1}, 1, 0, 1},              // at the viewer: face-on, the default direction
        {{0, 0, 0}, {1, 0, 0}, 1, 0, 0},              // across the screen to the right
        {{0, 0, 0}, {0, -1, 0}, 0, -1, 0},            // down the screen
        {{0, 0, 0}, {0.6f, 0.8f, 0}, 0.6f, 0.8f, 0},  // up and to the right
        {{3, 0, 1}, {1, 0, 0}, 1, 0, 0.6f},           // off to the side: the sight line leans onto the axis
        {{0, 0, 5}, {1, 0, 0}, 1, 0, 1},              // at the eye: the defaults
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.axis.x) + " " + std::to_string(row.axis.y) + " " + std::to_string(row.joint.x));
        const RingOrientation r = ring_orientation(camera, row.joint, row.axis);
        EXPECT_NEAR(r.cosine, row.cosine, 1e-5f);
        EXPECT_NEAR(r.sine, row.sine, 1e-5f);
        EXPECT_NEAR(r.facing, row.facing, 1e-5f);
    }
}

TEST(PaneView, LandmarkPointsAndTheRefocus) {
    ViewerState* s = nullptr;
    HWND w = model_window(s);
    ASSERT_TRUE(w);
    PaneViewState& p = s->pane_view;
    p.landmark_mode = true;
    EXPECT_FALSE(add_landmark_point(s->pane_view, w, model_point_under(*s, w, 0, 0))) << "a corner misses the square";
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(add_landmark_point(s->pane_view, w, model_point_under(*s, w, 190 + i * 5, 200))) << i;
        EXPECT_EQ(p.landmark_mode, i < 4) << "the fifth ends the landmark mode";
    }
    EXPECT_FALSE(add_landmark_point(s->pane_view, w, model_point_under(*s, w, 200, 200))) << "a sixth is refused";
    ASSERT_EQ(p.landmark_points.size(), 5u);
    for (const Vec3& point : p.landmark_points) EXPECT_NEAR(point.z, 0, 1e-4f);
    EXPECT_LT(p.landmark_points[0].x, p.landmark_points[4].x);

    // The refocus aims the orbit at the point under the pixel.
    EXPECT_FALSE(focus_at_pixel(*s, w, 0, 0));
    ASSERT_TRUE(focus_at_pixel(*s, w, 300, 200));
    const OrbitPose& o = s->view_cameras.orbit_target;
    EXPECT_GT(o.offset.x, 0.5f);
    EXPECT_NEAR(o.offset.y, 0, 0.05f);
    EXPECT_LE(std::fabs(o.pitch), 1.5697963f);
    DestroyWindow(w);
}

// Each of the panel's eight presets turns the orbit to its angles (right
// and left are a quarter turn either way, top and bottom look straight down
// and up) and makes the view parallel; a ninth index, a picture pane and
// the viewpoint tile beyond the eight do nothing.
TEST(PaneView, ViewPresetsTurnTheOrbitAndMakeTheViewParallel) {
    ViewerState* s = nullptr;
    HWND w = model_window(s);
    ASSERT_TRUE(w);
    const struct {
        int32_t index;
        float yaw, pitch;
    } presets[] = {
        {0, 0.7853982f, 0.6154797f}, {1, 0.7853982f, 0.5235988f}, {2, 0, 0},           {3, 1.5707964f, 0},
        {4, 3.1415927f, 0},          {5, -1.5707964f, 0},         {6, 0, 1.5697963f}, {7, 0, -1.5697963f},
    };
    for (const auto& p : presets) {
        s->camera_view.projection = 0;
        s->camera_view.vertical_fov = 0.6981317f;
        ASSERT_TRUE(apply_view_preset(*s, w, p.index)) << p.index;
        EXPECT_FLOAT_EQ(s->view_cameras.orbit_target.yaw, p.yaw) << p.index;
        EXPECT_FLOAT_EQ(s->view_cameras.orbit_target.pitch, p.pitch) << p.index;
        EXPECT_EQ(s->camera_view.projection, 1) << p.index;
        EXPECT_FLOAT_EQ(s->camera_view.vertical_fov, 0.0872665f) << p.index;
        EXPECT_EQ(s->handles.view_preset, p.index);
    }
    EXPECT_FALSE(apply_view_preset(*s, w, 8));
    EXPECT_FALSE(apply_view_preset(*s, w, -1));
    EXPECT_EQ(s->handles.view_preset, 7);
    // Through the panel's press, as the viewpoint card and the pane menu send it.
    apply_panel_action(*s, w, 0x5000 + 8);
    EXPECT_EQ(s->handles.view_preset, 7);
    ASSERT_TRUE(apply_panel_action(*s, w, 0x5000 + 3));
    EXPECT_FLOAT_EQ(s->view_cameras.orbit_target.yaw, 1.5707964f) << "right";
    EXPECT_EQ(s->handles.view_preset, 3);
    EXPECT_EQ(shown_view_preset(*s), 3);
    // Turned away, the view shows no preset any more.
    s->view_cameras.orbit_target.yaw += 0.1f;
    EXPECT_EQ(shown_view_preset(*s), -1);
    ASSERT_TRUE(apply_view_preset(*s, w, 3));
    s->camera_view.projection = 0;
    EXPECT_EQ(shown_view_preset(*s), -1) << "made perspective";
    s->content_kind = ContentKind::picture;
    EXPECT_FALSE(apply_view_preset(*s, w, 2)) << "a picture pane";
    EXPECT_EQ(s->handles.view_preset, 3);
    DestroyWindow(w);
}

}  // namespace
