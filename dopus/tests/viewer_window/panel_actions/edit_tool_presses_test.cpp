// The edit tools pressed on a model pane of two boxes: Edit and the three
// tools turn editing on and off and choose the tool the pane's handles
// drag in, the pick is let go when editing ends, and the two placement
// buttons move the picked object back to where its file put it or down
// onto the floor, each move one undo step.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/number_text.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/panel_actions/edit_tool_presses.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

struct TwoBoxPane {
    HiddenViewer viewer;
    HWND w = viewer.w;
    ViewerState& s = viewer.s;
    TwoBoxPane() {
        show_two_boxes(s);
        s.display_panel.set_edit_available(true);
        commit_history_step(s);  // the baseline of the shown scene
    }
    bool press(uint32_t id) { return apply_panel_action(s, w, int32_t(id)); }
};

TEST(EditToolPresses, EditAndTheToolsTurnEditingOnAndOffAndChooseTheHandles) {
    TwoBoxPane p;
    ViewerState& s = p.s;
    const DisplayPanel& panel = s.display_panel;
    struct Step {
        uint32_t id;
        int32_t tool_mode, tool;  // afterwards
        const char16_t* title;    // the MOVE card's
    } steps[] = {
        {455, 1, 1, u"ROTATE"},  // a tool turns editing on
        {455, 0, 1, u"ROTATE"},  // the tool in use again turns it off
        {454, 1, 0, u"MOVE"},    //
        {456, 1, 2, u"SCALE"},   // another tool while editing only switches
        {453, 0, 2, u"SCALE"},   // Edit turns it off and keeps the tool
        {453, 1, 2, u"SCALE"},   //
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.id);
        s.settings_write_pending = false;
        EXPECT_TRUE(p.press(st.id));
        EXPECT_EQ(panel.tool_mode, st.tool_mode);
        EXPECT_EQ(panel.edit_tool, st.tool);
        EXPECT_EQ(s.pointer.gizmo_mode, st.tool) << "the pane's handles drag in the panel's tool";
        EXPECT_EQ(panel.move_title->text, st.title);
        EXPECT_TRUE(s.settings_write_pending);
    }
    EXPECT_TRUE(s.undo_steps.empty()) << "choosing a tool changes nothing in the scene";
}

TEST(EditToolPresses, EndingEditingLetsThePickGoWhileEditingKeepsIt) {
    TwoBoxPane p;
    ViewerState& s = p.s;
    s.pointer.picked_object = 1;
    ASSERT_TRUE(p.press(455));
    EXPECT_EQ(s.pointer.picked_object, 1);
    ASSERT_TRUE(p.press(456));
    EXPECT_EQ(s.pointer.picked_object, 1);
    s.pointer.hovered_handle = 3;
    ASSERT_TRUE(p.press(453));
    EXPECT_EQ(s.pointer.picked_object, -1);
    EXPECT_EQ(s.pointer.hovered_handle, -1);
}

TEST(EditToolPresses, NothingToEditRefusesTheToolsAndChangesNothing) {
    TwoBoxPane p;
    ViewerState& s = p.s;
    s.display_panel.set_edit_available(false);
    s.settings_write_pending = false;
    for (uint32_t id : {453u, 454u, 455u, 456u}) {
        EXPECT_FALSE(p.press(id)) << id;
        EXPECT_EQ(s.display_panel.tool_mode, 0) << id;
        EXPECT_EQ(s.display_panel.edit_tool, 0) << id;
    }
    EXPECT_FALSE(s.settings_write_pending);
}

TEST(EditToolPresses, PutBackAndDropMoveThePickedObjectAsOneUndoStepEach) {
    TwoBoxPane p;
    ViewerState& s = p.s;
    // Nothing picked: both are taken and move nothing.
    s.settings_write_pending = false;
    EXPECT_TRUE(p.press(458));
    EXPECT_TRUE(p.press(459));
    EXPECT_TRUE(s.undo_steps.empty());
    EXPECT_FALSE(s.settings_write_pending);

    s.pointer.picked_object = 1;
    const int32_t node = object_first_row(s, 1);
    ASSERT_GE(node, 0);
    // The second box moved aside and up: 459 puts it down on the floor.
    s.objects[1].t = {1, 0.5f, 0};
    ASSERT_TRUE(pose_scene_at_playhead(s, p.w));
    commit_history_step(s);
    ASSERT_EQ(s.undo_steps.size(), 1u);
    float h = 0;
    ASSERT_TRUE(height_above_floor(s, node, h));
    ASSERT_NEAR(h, 0.5f, 1e-4);
    EXPECT_TRUE(p.press(459));
    ASSERT_TRUE(height_above_floor(s, node, h));
    EXPECT_NEAR(h, 0, 1e-4);
    EXPECT_NEAR(s.objects[1].t.x, 1, 1e-5);
    EXPECT_EQ(s.undo_steps.size(), 2u);
    EXPECT_TRUE(s.settings_write_pending);
    EXPECT_EQ(s.display_panel.axis_fields[1]->text, ui::format_fixed(s.objects[1].t.y, 3))
        << "the MOVE card shows the new place";

    // 458 takes it back to where its file put it.
    ASSERT_TRUE(s.objects[1].has_local_transform());
    s.settings_write_pending = false;
    EXPECT_TRUE(p.press(458));
    EXPECT_FALSE(s.objects[1].has_local_transform());
    ASSERT_TRUE(height_above_floor(s, node, h));
    EXPECT_NEAR(h, 0, 1e-4) << "the scene's nodes follow";
    EXPECT_NEAR(s.scene.nodes[size_t(node)].pending_transform.m[12], 0, 1e-5);
    EXPECT_EQ(s.undo_steps.size(), 3u);
    EXPECT_TRUE(s.settings_write_pending);

    // Already where its file put it: no step.
    s.settings_write_pending = false;
    EXPECT_TRUE(p.press(458));
    EXPECT_EQ(s.undo_steps.size(), 3u);
    EXPECT_FALSE(s.settings_write_pending);
}

}  // namespace
