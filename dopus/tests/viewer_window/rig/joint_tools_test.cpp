// The rig card's joint rows while joints are adjusted, in a hidden viewer
// window driven by mouse messages: a joint's mark pressed in the pane names
// it on the card with its place and tools, the card's "Center", "Mirror",
// "Add bone" and "Remove bone" change the skeleton (a move one undo step), and "Move this joint
// only" decides whether a dragged joint carries its children.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/number_text.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/joint_tools.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

namespace tui = ::tarnwick::ui;

struct WideViewer : OwnedViewer {
    WideViewer() : OwnedViewer(make_viewer_window(0, 1280, 800, false)) {}
};

Bone bone(const char* name, int32_t parent, Vec3 t) {
    Bone b;
    b.name = name;
    b.parent = parent;
    b.rest.translation = t;
    return b;
}

enum : int32_t { Root, Pelvis, Spine, Head, UpperArm, LowerArm, Hand, UpperArmR, LowerArmR, HandR };

// A figure facing +z, y up, in a box two units wide and 0.4 deep: its left
// elbow stands 0.1 in front of the box's middle, its right elbow nearer the
// body than the left one while the hands stand alike. Every vertex follows
// the pelvis.
Scene figure() {
    Scene scene = box_mesh({-1, 0, -0.2f}, {1, 2, 0.2f});
    scene.bones = {bone("root", -1, {0, 0, 0}),           bone("pelvis", Root, {0, 1, 0}),
                   bone("spine_01", Pelvis, {0, 0.3f, 0}), bone("head", Spine, {0, 0.5f, 0}),
                   bone("upperarm_l", Spine, {0.2f, 0.2f, 0}), bone("lowerarm_l", UpperArm, {0.3f, 0, 0.1f}),
                   bone("hand_l", LowerArm, {0.3f, 0, -0.1f}), bone("upperarm_r", Spine, {-0.2f, 0.2f, 0}),
                   bone("lowerarm_r", UpperArmR, {-0.2f, 0, 0}), bone("hand_r", LowerArmR, {-0.4f, 0, 0})};
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, {}, world);
    for (size_t i = 0; i < world.size(); ++i) scene.bones[i].inverse_bind = mat4_inverse(world[i]);
    std::vector<SkinInfluence> influences(scene.positions.size());
    for (SkinInfluence& i : influences) i.bones[0] = Pelvis, i.weights[0] = 1;
    scene.skin = SharedVec<SkinInfluence>(std::move(influences));
    return scene;
}

// Seen on the rig card, whether the card is open or not.
bool shown(const DisplayPanel& p, const tui::Widget* w) {
    const CardSheet* sheet = p.sheet(rig_ids::kCard);
    return w && sheet && seen_within(sheet->root.root.get(), w);
}
bool usable(const DisplayPanel& p, const tui::Widget* w) { return shown(p, w) && w->enabled; }

Vec3 joint_at(const ViewerState& s, int32_t b) { return bone_world_position(s.scene, b); }

// A click of the card's control `id` with the mouse; false when the card
// does not offer it.
bool click_card(WideViewer& v, int32_t id) {
    const tui::Rect r = card_control_rect(v.w, v.s.display_panel, id);
    return click_middle(v.w, r);
}

// Joint `b`'s mark pressed in the pane, dragged (dx, dy) pixels and let go.
// The card is closed first so that the pane takes the press.
void drag_mark(WideViewer& v, int32_t b, int32_t dx, int32_t dy) {
    ViewerState& s = v.s;
    s.display_panel.close_popup();
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    relayout_joint_marks(s, s.handles.pose, w, h);
    ASSERT_LT(size_t(b), s.handles.pose.marks.size());
    const JointMark m = s.handles.pose.marks[size_t(b)];
    ASSERT_TRUE(m.shown) << "joint " << b;
    const int32_t x = int32_t(std::lround(m.x)), y = int32_t(std::lround(m.y));
    ASSERT_FALSE(s.display_panel.over_panel(x, y, 0));
    send_move(v.w, 0, x, y);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    ASSERT_EQ(s.handles.pose.variant, Pose_Drag_Rig_Joint);
    if (dx != 0 || dy != 0) send_move(v.w, MK_LBUTTON, x + dx, y + dy);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x + dx, y + dy));
}

float distance(Vec3 a, Vec3 b) { return vec::length(vec::sub(a, b)); }

TEST(JointTools, APickedJointShowsItsRowsAndTheToolsChangeTheSkeleton) {
    WideViewer v;
    ViewerState& s = v.s;
    show_model(s, figure());
    sync_rig_binding(s);
    const DisplayPanel& p = s.display_panel;
    const RigControls& rc = p.rc;
    EXPECT_FALSE(shown(p, rc.joint_line)) << "no joint rows before the adjustment";
    // The tools wait for an adjustment with a joint picked.
    s.rig.held_joint = LowerArm;
    const size_t bones = s.scene.bones.size();
    using namespace rig_ids;
    for (const int32_t id : {kCenter, kRefit, kMirror, kAddBone, kRemoveBone}) {
        EXPECT_TRUE(apply_panel_action(s, v.w, id)) << id;
        EXPECT_EQ(s.scene.bones.size(), bones) << id;
    }
    EXPECT_LT(distance(joint_at(s, LowerArm), {0.5f, 1.5f, 0.1f}), 1e-5f);

    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints)) << "Adjust joints";
    s.rig.held_joint = -1;
    sync_rig_binding(s);
    ASSERT_TRUE(shown(p, rc.joint_line));
    EXPECT_EQ(rc.joint_line->text, u"Press a joint");
    EXPECT_FALSE(shown(p, rc.move_only));
    EXPECT_FALSE(shown(p, rc.centre));
    EXPECT_FALSE(shown(p, rc.add_bone));
    EXPECT_FALSE(shown(p, rc.joint_position[0]));

    // The elbow's mark pressed: the card names it with its place and tools.
    drag_mark(v, LowerArm, 0, 0);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_EQ(s.rig.held_joint, LowerArm);
    EXPECT_EQ(rc.joint_line->text, u"lowerarm_l");
    EXPECT_TRUE(usable(p, rc.move_only));
    EXPECT_TRUE(rc.move_only->on);
    for (const tui::Widget* b : {static_cast<const tui::Widget*>(rc.centre), static_cast<const tui::Widget*>(rc.refit),
                                 static_cast<const tui::Widget*>(rc.mirror), static_cast<const tui::Widget*>(rc.add_bone),
                                 static_cast<const tui::Widget*>(rc.remove_bone)})
        EXPECT_TRUE(usable(p, b));
    const Vec3 elbow = joint_at(s, LowerArm);
    const float place[3] = {elbow.x, elbow.y, elbow.z};
    for (size_t a = 0; a < 3; ++a) {
        ASSERT_TRUE(usable(p, rc.joint_position[a]));
        EXPECT_EQ(rc.joint_position[a]->text, tui::format_fixed(place[a], 3)) << "axis " << a;
    }
    EXPECT_TRUE(usable(p, rc.reach));
    EXPECT_TRUE(shown(p, rc.rigid));

    // "Center": the elbow goes to the middle of the box's thin side through
    // it; the hand stays where it was.
    const Vec3 hand = joint_at(s, Hand);
    ASSERT_TRUE(click_card(v, rig_ids::kCenter)) << "\"Center\" is not offered";
    const Vec3 centred = joint_at(s, LowerArm);
    EXPECT_GT(distance(centred, elbow), 0.05f) << "the elbow did not move";
    EXPECT_NEAR(centred.z, 0, 0.05f);
    EXPECT_LT(distance(joint_at(s, Hand), hand), 1e-4f) << "the hand moved with the elbow";
    EXPECT_EQ(rc.joint_position[1]->text, tui::format_fixed(centred.y, 3)) << "the card shows the new place";
    EXPECT_TRUE(s.autorig.running() || s.rig.rebind_pending || s.rig.bind_outstanding) << "the skin is bound again";
    // The move is one step: undo puts the elbow back, redo centres it again.
    // A tool that refuses ("Mirror" on the spine, which has no twin) makes
    // none.
    const size_t steps = s.undo_steps.size();
    ASSERT_TRUE(undo_step(s, v.w));
    EXPECT_LT(distance(joint_at(s, LowerArm), elbow), 1e-4f) << "undo did not put the elbow back";
    ASSERT_TRUE(redo_step(s, v.w));
    EXPECT_LT(distance(joint_at(s, LowerArm), centred), 1e-4f) << "redo did not centre the elbow again";
    ASSERT_EQ(s.undo_steps.size(), steps);
    s.rig.held_joint = Spine;
    sync_rig_binding(s);
    EXPECT_FALSE(rc.mirror->enabled);
    EXPECT_TRUE(apply_panel_action(s, v.w, rig_ids::kMirror));
    EXPECT_EQ(s.undo_steps.size(), steps) << "a refused mirror made a step";
    // A drag of another joint afterwards goes on from the centred skeleton.
    drag_mark(v, Head, 0, -20);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_LT(distance(joint_at(s, LowerArm), centred), 1e-4f) << "the drag put the elbow back";

    // "Mirror" on the left elbow puts the right one at its mirror image.
    drag_mark(v, LowerArm, 0, 0);
    if (::testing::Test::HasFatalFailure()) return;
    const Vec3 right_before = joint_at(s, LowerArmR);
    ASSERT_TRUE(click_card(v, rig_ids::kMirror)) << "\"Mirror\" is not offered";
    const Vec3 right = joint_at(s, LowerArmR);
    EXPECT_GT(distance(right, right_before), 0.05f);
    EXPECT_NEAR(right.x, -centred.x, 1e-3f);
    EXPECT_NEAR(right.y, centred.y, 1e-3f);
    EXPECT_LT(distance(joint_at(s, LowerArm), centred), 1e-5f) << "the picked joint itself stays";

    // "Add bone" hangs a bone under the elbow and picks it; "Remove bone"
    // takes it off again and picks the elbow.
    ASSERT_TRUE(click_card(v, rig_ids::kAddBone)) << "\"Add bone\" is not offered";
    ASSERT_EQ(s.scene.bones.size(), bones + 1);
    EXPECT_EQ(s.scene.bones.back().parent, LowerArm);
    EXPECT_EQ(s.rig.held_joint, int32_t(bones));
    EXPECT_EQ(rc.joint_line->text, u"bone_10");
    EXPECT_EQ(s.handles.pose.edit.pose.size(), bones + 1) << "the drags go on from the grown skeleton";
    ASSERT_TRUE(click_card(v, rig_ids::kRemoveBone)) << "\"Remove bone\" is not offered";
    EXPECT_EQ(s.scene.bones.size(), bones);
    EXPECT_EQ(s.rig.held_joint, LowerArm);
    EXPECT_EQ(rc.joint_line->text, u"lowerarm_l");

    // The root cannot be removed nor mirrored; the card says so.
    s.rig.held_joint = Root;
    sync_rig_binding(s);
    EXPECT_TRUE(shown(p, rc.remove_bone));
    EXPECT_FALSE(rc.remove_bone->enabled);
    EXPECT_FALSE(rc.mirror->enabled);
    EXPECT_TRUE(usable(p, rc.add_bone));
    EXPECT_TRUE(apply_panel_action(s, v.w, rig_ids::kRemoveBone));
    EXPECT_EQ(s.scene.bones.size(), bones);

    // "Done" hides the rows again.
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDoneAdjusting));
    EXPECT_FALSE(shown(p, rc.joint_line));
    EXPECT_FALSE(shown(p, rc.centre));
    EXPECT_FALSE(shown(p, rc.move_only));
}

// With "Move this joint only" (on at first) a dragged elbow leaves the hand
// where it was; switched off, the hand goes along by the same offset.
TEST(JointTools, MoveThisJointOnlyDecidesWhetherTheChildrenFollow) {
    WideViewer v;
    ViewerState& s = v.s;
    show_model(s, figure());
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints)) << "Adjust joints";
    const RigControls& rc = s.display_panel.rc;
    struct Case {
        bool move_only;
        bool hand_follows;
    } cases[] = {{true, false}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move_only ? "move this joint only" : "children follow");
        drag_mark(v, LowerArm, 0, 0);
        if (::testing::Test::HasFatalFailure()) return;
        if (rc.move_only->on != c.move_only) {
            ASSERT_TRUE(click_card(v, rig_ids::kMoveThisJointOnly)) << "the switch is not offered";
        }
        ASSERT_EQ(rc.move_only->on, c.move_only);
        EXPECT_EQ(move_joint_only(s), c.move_only);
        const Vec3 elbow = joint_at(s, LowerArm), hand = joint_at(s, Hand);
        drag_mark(v, LowerArm, 0, -30);
        if (::testing::Test::HasFatalFailure()) return;
        const Vec3 moved = vec::sub(joint_at(s, LowerArm), elbow);
        ASSERT_GT(vec::length(moved), 0.02f) << "the elbow did not move";
        const Vec3 hand_moved = vec::sub(joint_at(s, Hand), hand);
        if (c.hand_follows)
            EXPECT_LT(distance(hand_moved, moved), 1e-4f) << "the hand did not go along";
        else
            EXPECT_LT(vec::length(hand_moved), 1e-4f) << "the hand went along";
    }
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDoneAdjusting));
}

}  // namespace
