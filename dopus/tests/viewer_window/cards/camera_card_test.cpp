// The cameras card against the shown model's animation document: adding
// (names taken, at most eight), keying, looking through, renaming,
// removing, aiming at the picked part and cutting (beyond the count:
// nothing).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/ui/text_field.h"
#include "viewer_window/cards/camera_card.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

AnimCamera named(const char* name) {
    AnimCamera c;
    c.name = name;
    return c;
}

TEST(CameraCard, NextNames) {
    const struct {
        std::vector<const char*> names;
        const char* next;
    } cases[] = {{{}, "Camera 1"},
                 {{"Camera 1", "Camera 3"}, "Camera 4"},
                 {{"Camera 2"}, "Camera 3"},
                 {{"Camera 2", "Camera 3"}, "Camera 4"},
                 {{"Camera 3", "Camera 1"}, "Camera 4"},
                 {{"Hero", "Wide"}, "Camera 3"}};
    for (const auto& c : cases) {
        std::vector<AnimCamera> cameras;
        for (const char* n : c.names) cameras.push_back(named(n));
        EXPECT_EQ(next_camera_name(cameras), c.next);
    }
}

class CameraCardWindow : public ::testing::Test {
protected:
    void SetUp() override {
        w = make_viewer_window();
        ASSERT_NE(w, nullptr);
        pump_until([this] { return window_ready(*viewer_state_of(w)); });
        s = viewer_state_of(w);
        Scene t = dopus::testing::tetrahedron();
        ensure_default_node(t);
        s->scene = t;
        s->content_kind = ContentKind::model;
        ASSERT_TRUE(seed_scene_objects(s->content_kind, s->file_path, s->scene, s->objects, s->composition));
        pose_scene_nodes(s->objects, s->scene);
    }
    void TearDown() override { DestroyWindow(w); }
    std::string timeline() const { return write_timeline(s->animation); }
    // Camera n's row picked in the scene list: the card's actions act on it.
    void select_camera_row(int32_t n) { s->scene_tree_state.selected_special_row = kSceneCameraRowFirst + n; }
    HWND w = nullptr;
    ViewerState* s = nullptr;
};

TEST_F(CameraCardWindow, AddKeyCutAndTheEighthCamera) {
    s->anim_time = 0.5;
    s->camera_choice = 3;
    EXPECT_TRUE(camera_card_press(*s, w, 517));
    ASSERT_EQ(s->animation.cameras.size(), 1u);
    EXPECT_EQ(s->animation.cameras[0].name, "Camera 1");
    EXPECT_EQ(s->animation.cameras[0].aim_node, -1);
    EXPECT_TRUE(s->camera_card.looked_through);
    EXPECT_EQ(s->camera_choice, -1);
    EXPECT_EQ(active_camera(s->animation.tracks, 0.5f, 1), 0);
    EXPECT_GT(s->animation.cameras[0].lens_mm, 0);

    // Camera 2 is renamed away: the next tries 3 first, after two exist.
    EXPECT_TRUE(camera_card_press(*s, w, 517));
    s->animation.cameras[0].name = "Camera 3";
    s->animation.cameras[1].name = "Camera 1";
    s->anim_time = 1.0;
    EXPECT_TRUE(camera_card_press(*s, w, 517));
    EXPECT_EQ(s->animation.cameras.back().name, "Camera 4");
    EXPECT_EQ(active_camera(s->animation.tracks, 1.0f, 3), 2);

    // Cuts: within the count a cut at the playhead; beyond, nothing.
    s->anim_time = 2.0;
    s->camera_card.looked_through = false;
    std::string before = timeline();
    EXPECT_TRUE(camera_card_press(*s, w, 535));
    EXPECT_EQ(timeline(), before);
    EXPECT_FALSE(s->camera_card.looked_through);
    EXPECT_TRUE(camera_card_press(*s, w, 531));
    EXPECT_EQ(active_camera(s->animation.tracks, 2.0f, 3), 1);
    EXPECT_TRUE(s->camera_card.looked_through);

    while (s->animation.cameras.size() < 8) ASSERT_TRUE(camera_card_press(*s, w, 517));
    before = timeline();
    s->camera_card.looked_through = false;
    EXPECT_TRUE(camera_card_press(*s, w, 517));
    EXPECT_EQ(s->animation.cameras.size(), 8u);
    EXPECT_EQ(timeline(), before);
    EXPECT_FALSE(s->camera_card.looked_through);
}

// "Add key" on the picked model after the view was turned away from the
// scene camera the pane shows: the camera takes the view at the playhead
// beside the model's keys.
// Pressed again without moving, the camera stays as it is.
TEST_F(CameraCardWindow, AddKeyKeysTheShownCameraWhenTheViewLeftIt) {
    s->anim_time = 0;
    ASSERT_TRUE(camera_card_press(*s, w, 517));
    const AnimCamera first = camera_at(s->animation.cameras, s->animation.tracks, 0, 0.0f);
    s->camera_card.looked_through = false;
    s->view_cameras.orbit_target.yaw += 0.8f;
    s->view_cameras.orbit_shown = s->view_cameras.orbit_target;
    s->anim_time = 1.0;
    s->pointer.picked_object = 0;  // the model picked: no "key everything" question
    ASSERT_TRUE(apply_panel_action(*s, w, timeline_ids::kAddKey));
    const AnimCamera turned = camera_at(s->animation.cameras, s->animation.tracks, 0, 1.0f);
    EXPECT_GT(std::fabs(turned.eye.x - first.eye.x) + std::fabs(turned.eye.z - first.eye.z), 0.01f)
        << "the camera did not take the turned view";
    EXPECT_NE(timeline().find("tx"), std::string::npos) << "the model is keyed too";
    ASSERT_TRUE(apply_panel_action(*s, w, timeline_ids::kAddKey));
    const AnimCamera again = camera_at(s->animation.cameras, s->animation.tracks, 0, 1.0f);
    EXPECT_FLOAT_EQ(again.eye.x, turned.eye.x);
    EXPECT_FLOAT_EQ(again.eye.z, turned.eye.z);
}

TEST_F(CameraCardWindow, SelectedCameraPresses) {
    // No camera to select: the selected camera's presses change nothing.
    const std::string before = timeline();
    for (const int32_t id : {518, 521, 522, 523}) EXPECT_TRUE(camera_card_press(*s, w, id)) << id;
    EXPECT_TRUE(s->animation.cameras.empty());
    EXPECT_EQ(timeline(), before);

    ASSERT_TRUE(camera_card_press(*s, w, 517));
    ASSERT_TRUE(camera_card_press(*s, w, 517));
    select_camera_row(1);
    ui::TextField* field = s->display_panel.tc.camera_name;
    if (field) {
        field->editing = false;
        field->text = u"";
        ASSERT_TRUE(camera_card_press(*s, w, 521));
        EXPECT_EQ(s->animation.cameras[1].name, "Camera 2") << "an empty field renames nothing";
        field->text = u"Hero \u00e9";
        ASSERT_TRUE(camera_card_press(*s, w, 521));
        EXPECT_EQ(s->animation.cameras[1].name, "Hero \xc3\xa9");
    }

    // Aim: the picked part is followed, then its centre is kept.
    s->pointer.picked_object = 0;
    ASSERT_TRUE(camera_card_press(*s, w, 523));
    EXPECT_EQ(s->animation.cameras[1].aim_node, 0);
    ASSERT_TRUE(camera_card_press(*s, w, 523));
    EXPECT_EQ(s->animation.cameras[1].aim_node, -1);
    const Vec3 centre = camera_aim_point(s->scene, [&] {
        AnimCamera c;
        c.aim_node = 0;
        return c;
    }());
    EXPECT_NEAR(s->animation.cameras[1].aim.x, centre.x, 1e-5);
    EXPECT_NEAR(s->animation.cameras[1].aim.y, centre.y, 1e-5);

    // Look through flips while cameras exist; remove drops the camera.
    const bool was = s->camera_card.looked_through;
    ASSERT_TRUE(camera_card_press(*s, w, 520));
    EXPECT_NE(s->camera_card.looked_through, was);
    select_camera_row(0);
    ASSERT_TRUE(camera_card_press(*s, w, 522));
    ASSERT_EQ(s->animation.cameras.size(), 1u);
    EXPECT_NE(s->animation.cameras[0].name, "Camera 1");
    // With the row gone, the camera cut to at the playhead is the one.
    ASSERT_TRUE(camera_card_press(*s, w, 522));
    EXPECT_TRUE(s->animation.cameras.empty());
    s->camera_card.looked_through = false;
    ASSERT_TRUE(camera_card_press(*s, w, 520));
    EXPECT_FALSE(s->camera_card.looked_through) << "nothing to look through";
}

}  // namespace
