// Clicks on the model pane, sent as the system sends them: a scene
// camera's marker selects its row, a shown light's marker picks the light,
// an object under the pointer is picked, and a miss picks nothing.
#include <gtest/gtest.h>

#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/pane_pick.h"
#include "viewer_window/scene_tree/scene_tree.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

void click_pixel(ViewerState& s, HWND w, int x, int y) {
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    s.pointer.click_time = 0;  // the next click is not a double click
}

void click(ViewerState& s, HWND w, Vec3 world) {
    float x = 0, y = 0;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, 400, 300), 400, 300, world, x, y));
    click_pixel(s, w, int(x), int(y));
}

TEST(PanePick, CameraMarkersObjectsAndMisses) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.animation.cameras.resize(1);
    s.animation.cameras[0].eye = {0, 3.5f, 0};

    click(s, v.w, {2.5f, 1.5f, 0});
    EXPECT_EQ(s.pointer.picked_object, 1);
    ASSERT_NE(s.display_panel.scene_tree, nullptr);
    EXPECT_EQ(s.display_panel.scene_tree->primary_id, 1) << "the scene list follows an object's pick";

    // The camera's marker is taken before any object.
    click(s, v.w, s.animation.cameras[0].eye);
    EXPECT_EQ(s.pointer.picked_object, -1);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, kCameraRowCode);
    ASSERT_NE(s.display_panel.scene_tree, nullptr);
    EXPECT_EQ(s.display_panel.scene_tree->primary_id, kCameraRowCode);

    // An object picked after it takes the row back.
    click(s, v.w, {0, 1.5f, 0});
    EXPECT_EQ(s.pointer.picked_object, 0);
    EXPECT_EQ(s.scene_tree_state.selected_special_row, -1);
    EXPECT_EQ(s.display_panel.scene_tree->primary_id, 0);

    // The pane's top edge, above both boxes: nothing.
    EXPECT_FALSE(pick_at(s, v.w, 200, 1));
    EXPECT_EQ(s.pointer.picked_object, -1);
    EXPECT_EQ(s.display_panel.scene_tree->primary_id, -1);
    EXPECT_TRUE(IsWindow(v.w));
}

TEST(PanePick, AShownLightsMarkerPicksTheLight) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {2.5f, 0.5f, 0});
    ASSERT_TRUE(s.objects[1].is_light());
    // Light editing off and the light not picked: its marker is not shown,
    // and the empty place there picks nothing.
    set_light_editing(s.handles, s.settings, model_view_with_geometry(s), false);
    click(s, v.w, {2.5f, 0.5f, 0});
    EXPECT_EQ(s.pointer.picked_object, -1);
    // Shown for editing, a click on it picks the light and its row.
    set_light_editing(s.handles, s.settings, model_view_with_geometry(s), true);
    click(s, v.w, {2.5f, 0.5f, 0});
    EXPECT_EQ(s.pointer.picked_object, 1);
    ASSERT_NE(s.display_panel.scene_tree, nullptr);
    EXPECT_EQ(s.display_panel.scene_tree->primary_id, 1);
    // Away from the marker the box is picked again.
    click(s, v.w, {0, 0.5f, 0});
    EXPECT_EQ(s.pointer.picked_object, 0);
}

TEST(PanePick, NothingWithoutAPaneOrAModel) {
    HiddenViewer v;
    ViewerState& s = v.s;
    EXPECT_FALSE(pick_at(s, v.w, 200, 150)) << "no model shown";
    show_two_boxes(s);
    s.pointer.picked_object = 1;
    SetWindowPos(v.w, nullptr, 0, 0, 0, 300, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    EXPECT_FALSE(pick_at(s, v.w, 0, 150));
    EXPECT_EQ(s.pointer.picked_object, 1) << "a pane of no width picks nothing";
}

}  // namespace
