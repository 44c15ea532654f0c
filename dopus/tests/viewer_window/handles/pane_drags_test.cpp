// The pane drags besides the gizmo: aiming a rig light, moving a landmark
// of the manual rig with its mirror twin, the orbit pan's limit, and the
// hand and finger lookups of the pose panel.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/composition/lights/rig_place.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/pane_drags.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/joint_points.h"
#include "viewer_window/state/pointer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

float distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

void add_bone(Scene& s, const char* name, int32_t parent) {
    Bone b;
    b.name = name;
    b.parent = parent;
    s.bones.push_back(b);
}

// A landmark drag on a pane of width x height, as the pointer's move hands it.
bool drag_landmark(ViewerState& s, uint32_t width, uint32_t height, float x, float y) {
    PaneView view{width, height, {}};
    if (width && height) view.camera = view_camera_for(s, width, height);
    return drag_rig_landmark_in(s.handles, view, x, y);
}

// A move of the light aim's drag, as the pointer's move hands it: true when
// the light was aimed.
bool drag_light_aim(ViewerState& s, HWND window, int32_t light, int32_t x, int32_t y) {
    const std::optional<LightAim> aim = light_aim_at(s, window, light, x, y);
    if (aim) aim_panel_light(s.display_panel, s.pane_frame, window, light, *aim);
    return aim.has_value();
}

}  // namespace

TEST(LightAim, AFactorBelowOnePointOneAimsOnTheMinimumSphere) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    RigLightOverride& key = s.display_panel.lighting.rig.lights[0];
    key.on = true;
    key.distance = 0.5f;
    const float radius = bounding_sphere(s.scene.bounds);
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    const Camera camera = view_camera_for(s, w, h);
    struct Case {
        int32_t x, y;
        bool on_ray;  // the ray meets the sphere, so the light lands under the pointer
    } cases[] = {{int32_t(w) / 2, int32_t(h) / 2, true}, {int32_t(w) / 2 + 30, int32_t(h) / 2 - 20, true}, {5, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(drag_light_aim(s, v.w, 0, c.x, c.y));
        EXPECT_EQ(key.distance, 0.5f) << "the distance factor stays";
        const Vec3 p = orbit_light_position(key, {0, 0, 0}, radius, false);
        EXPECT_NEAR(distance(p, {0, 0, 0}), 1.1f * radius, 1e-4);
        float px, py;
        ASSERT_TRUE(project_to_pixel(camera, w, h, p, px, py));
        // The ray runs through the pixel's centre.
        if (c.on_ray) {
            EXPECT_NEAR(px, float(c.x) + 0.5f, 0.01f);
            EXPECT_NEAR(py, float(c.y) + 0.5f, 0.01f);
        }
    }
    EXPECT_FALSE(drag_light_aim(s, v.w, 3, 10, 10));
}

TEST(Landmarks, ATwinFollowsAcrossTheMidPlaneOnceAPairIsPlacedApart) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    auto& marks = s.handles.landmarks;
    auto place = [&](int32_t i, Vec3 p) {
        marks[size_t(i)].point = p;
        marks[size_t(i)].placed = true;
    };
    Vec3 o, n;
    EXPECT_FALSE(body_mirror_plane(marks, o, n));
    place(5, {0.3f, 0.2f, 0.1f});
    place(6, {-5, -5, -5});
    place(1, {0, 0.5f, 0});
    s.handles.dragged_landmark = 5;
    ASSERT_TRUE(drag_landmark(s, 400, 300, 230, 140));
    EXPECT_TRUE(marks[5].moved);
    EXPECT_EQ(marks[6].point.x, -5) << "no mid-plane yet: the twin stays";
    // 3 and 4 at the same point give no plane; 9 and 10 apart do.
    place(3, {1, 0, 0});
    place(4, {1, 0, 0});
    place(9, {0.5f, 0, 0});
    place(10, {-0.5f, 0, 0});
    ASSERT_TRUE(body_mirror_plane(marks, o, n));
    EXPECT_NEAR(std::fabs(n.x), 1, 1e-6);
    ASSERT_TRUE(drag_landmark(s, 400, 300, 250, 120));
    EXPECT_NEAR(marks[6].point.x, -marks[5].point.x, 1e-5);
    EXPECT_NEAR(marks[6].point.y, marks[5].point.y, 1e-5);
    EXPECT_NEAR(marks[6].point.z, marks[5].point.z, 1e-5);
    EXPECT_TRUE(marks[6].moved);
    EXPECT_NEAR(marks[6].ray.direction.x, -marks[5].ray.direction.x, 1e-5);
    // A landmark on the mid-plane moves nobody else.
    const RigLandmark before6 = marks[6];
    s.handles.dragged_landmark = 1;
    ASSERT_TRUE(drag_landmark(s, 400, 300, 180, 160));
    EXPECT_EQ(marks[6].point.x, before6.point.x);
    // Not placed, out of range or a pane with a zero side: nothing.
    s.handles.dragged_landmark = 12;
    EXPECT_FALSE(drag_landmark(s, 400, 300, 180, 160));
    s.handles.dragged_landmark = 13;
    EXPECT_FALSE(drag_landmark(s, 400, 300, 180, 160));
    s.handles.dragged_landmark = 1;
    EXPECT_FALSE(drag_landmark(s, 0, 300, 180, 160));
}

TEST(ViewPan, NeverTakesTheCentreFurtherThanThreeRadii) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.pointer.saved_orbit = s.view_cameras.orbit_target;
    s.pointer.anchor_x = 200, s.pointer.anchor_y = 150;
    const float limit = 3 * bounding_sphere(s.scene.bounds);
    const OrbitPose wide = view_pan_pose(s, 400, 300, 30000, 150);
    EXPECT_NEAR(std::hypot(wide.offset.x, wide.offset.y, wide.offset.z), limit, 1e-3);
    const OrbitPose small = view_pan_pose(s, 400, 300, 210, 150);
    EXPECT_LT(std::hypot(small.offset.x, small.offset.y, small.offset.z), limit / 10);
    EXPECT_GT(std::hypot(small.offset.x, small.offset.y, small.offset.z), 0);
}

TEST(PoseHands, HandAndFingerBonesAreFoundByName) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene& sc = s.scene;
    add_bone(sc, "pelvis", -1);          // 0
    add_bone(sc, "hand_r", 0);           // 1
    add_bone(sc, "index_01_r", 1);       // 2
    add_bone(sc, "index_02_r", 2);       // 3
    add_bone(sc, "thumb_03_r", 1);       // 4
    add_bone(sc, "hand_l", 0);           // 5
    add_bone(sc, "index_02_r_extra", 5);  // 6
    s.handles.selected_bone = 3;
    EXPECT_EQ(hand_of_selected_bone(s), 1);
    s.handles.selected_bone = 6;
    EXPECT_EQ(hand_of_selected_bone(s), 5);
    s.handles.selected_bone = 0;
    EXPECT_EQ(hand_of_selected_bone(s), -1) << "a root";
    s.handles.selected_bone = -1;
    EXPECT_EQ(hand_of_selected_bone(s), -1);
    const std::array<int32_t, 15> right = finger_bones(sc, 1);
    for (size_t i = 0; i < 15; ++i) {
        const int32_t want = i == 2 ? 4 : i == 3 ? 2 : i == 4 ? 3 : -1;
        EXPECT_EQ(right[i], want) << i;
    }
    for (int32_t b : finger_bones(sc, 5)) EXPECT_EQ(b, -1) << "a hand without finger bones";
    for (int32_t b : finger_bones(sc, 99)) EXPECT_EQ(b, -1);
    EXPECT_FLOAT_EQ(mean_finger_curl({1, 2, 3, 4, 5}), 3);
    // The selected joint's place: the rest translations down the chain.
    sc.bones[0].rest.translation = {0, 1, 0};
    sc.bones[1].rest.translation = {0.5f, 0, 0};
    sc.bones[2].rest.translation = {0, 0, 0.25f};
    s.handles.selected_bone = 2;
    Vec3 p;
    ASSERT_TRUE(selected_joint_position(s, p));
    EXPECT_NEAR(p.x, 0.5f, 1e-5);
    EXPECT_NEAR(p.y, 1, 1e-5);
    EXPECT_NEAR(p.z, 0.25f, 1e-5);
    s.handles.selected_bone = 7;
    EXPECT_FALSE(selected_joint_position(s, p));
    const Vec3 r = rotate_about_axis({1, 0, 0}, {0, 0, 1}, 3.14159265f / 2);
    EXPECT_NEAR(r.x, 0, 1e-6);
    EXPECT_NEAR(r.y, 1, 1e-6);
}
