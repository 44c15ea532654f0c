// The pane's keys, wheel and capture places while walking: the walking
// keys are the walk's (C no longer switches the free camera), Space is
// used, Escape leaves the walk before anything else of the pane; the wheel
// does nothing; a place kept while walking walks again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tarnwick/codecs/splats/abi.h"
#include "tarnwick/viewer/walk_ground.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/pad_walk.h"
#include "viewer_window/scene_edits/place_lights.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// A flat floor of splats 5 m across at y = 0, ready at once.
std::shared_ptr<WalkShared> floor_ground() {
    std::vector<float> positions, rotations, scales, opacities;
    for (int x = -10; x <= 10; ++x)
        for (int z = -10; z <= 10; ++z) {
            positions.insert(positions.end(), {x * 0.25f, 0.0f, z * 0.25f});
            rotations.insert(rotations.end(), {0, 0, 0, 1});
            scales.insert(scales.end(), {0.15f, 0.02f, 0.15f});
            opacities.push_back(1);
        }
    auto shared = std::make_shared<WalkShared>();
    shared->walk.store(ts_walk_build_splats(positions.data(), rotations.data(), scales.data(), opacities.data(),
                                            int64_t(opacities.size())));
    shared->built.store(true);
    return shared;
}

// A model shown in walk mode.
void start_walking(HiddenViewer& v) {
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, 0, -1}, {1, 2, 1}));
    s.walk_ground = WalkGround::over(floor_ground());
    set_walk_mode(s, v.w, true, false);
}

LRESULT key(HWND w, UINT vk) { return SendMessageW(w, WM_KEYDOWN, vk, 1); }

}  // namespace

TEST(WalkKeys, TheWalkTakesItsKeysAndEscapeLeavesIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    start_walking(v);
    ASSERT_TRUE(s.pad_walk.walk_on);
    ASSERT_TRUE(s.view_cameras.free_camera);

    // The walking keys are used and C does not turn the free camera off.
    for (UINT vk : {UINT('W'), UINT('A'), UINT('S'), UINT('D'), UINT('C'), UINT(VK_LEFT), UINT(VK_UP), UINT(VK_SHIFT)})
        key(v.w, vk);
    EXPECT_TRUE(s.view_cameras.free_camera) << "C is a walking key while walking";
    EXPECT_TRUE(s.pad_walk.walk_on);
    key(v.w, VK_SPACE);
    EXPECT_TRUE(s.pad_walk.walk_on) << "a jump keeps walking";

    // Escape leaves the walk first: an armed light stays armed.
    arm_light_placement(s.armed_light, s.display_panel, v.w, 1);
    key(v.w, VK_ESCAPE);
    EXPECT_FALSE(s.pad_walk.walk_on);
    EXPECT_EQ(s.armed_light, 1);
    key(v.w, VK_ESCAPE);
    EXPECT_EQ(s.armed_light, -1) << "out of the walk Escape disarms";

    // Out of the walk C is the free camera's switch again.
    key(v.w, 'C');
    EXPECT_FALSE(s.view_cameras.free_camera);
    s.walk_ground.reset();
}

TEST(WalkKeys, TheWheelDoesNothingWhileWalking) {
    HiddenViewer v;
    ViewerState& s = v.s;
    start_walking(v);
    ASSERT_TRUE(s.pad_walk.walk_on);
    RECT r{};
    GetClientRect(v.w, &r);
    POINT at{r.right / 4, r.bottom / 2};
    ClientToScreen(v.w, &at);
    const WalkPose before = s.view_cameras.free_target;
    const float zoom = s.view_cameras.orbit_target.zoom;
    SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(at.x, at.y));
    EXPECT_EQ(s.view_cameras.free_target.position.x, before.position.x);
    EXPECT_EQ(s.view_cameras.free_target.position.z, before.position.z);
    EXPECT_EQ(s.view_cameras.orbit_target.zoom, zoom);
    // The same notch out of the walk moves the free camera.
    set_walk_mode(s, v.w, false, false);
    ASSERT_TRUE(s.view_cameras.free_camera);
    SendMessageW(v.w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(at.x + 1, at.y));
    const Vec3 moved = s.view_cameras.free_target.position;
    EXPECT_TRUE(moved.x != before.position.x || moved.y != before.position.y || moved.z != before.position.z);
    s.walk_ground.reset();
}

TEST(WalkKeys, APlaceKeptWhileWalkingWalksAgain) {
    HiddenViewer v;
    ViewerState& s = v.s;
    start_walking(v);
    set_walk_mode(s, v.w, false, false);
    CapturePlace plain, walked;
    plain.position[1] = walked.position[1] = 1.6f;
    walked.flag = 1;
    s.handles.capture_places.places = {plain, walked};
    ASSERT_TRUE(go_to_capture_place(s, v.w, 0));
    EXPECT_FALSE(s.pad_walk.walk_on) << "a place kept without walking";
    ASSERT_TRUE(go_to_capture_place(s, v.w, 1));
    EXPECT_TRUE(s.pad_walk.walk_on);
    EXPECT_FALSE(s.pad_walk.walk_started) << "the walk starts again from the place";
    s.walk_ground.reset();
}
