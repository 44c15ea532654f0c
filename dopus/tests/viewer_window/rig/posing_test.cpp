// Posing from the pose card in a hidden viewer window, on a small skinned
// figure (a root above the pelvis, a spine with a head and two arms, the
// left hand ending in an "_End" bone, two legs): which joints are marked and listed, the
// tree and its Parent and Child walk, the card's hint, and posing begun and
// ended by the card with the "Pose" clip the pane draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/panels/ids/rig_ids.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/rig/joint_limits.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/joint_rings.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/paint/handle_paint.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/rig/joint_choice.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr uint32_t kPoseCard = 423;

Bone bone(const char* name, int32_t parent, Vec3 t) {
    Bone b;
    b.name = name;
    b.parent = parent;
    b.rest.translation = t;
    return b;
}

enum : int32_t {
    Root, Pelvis, Spine, Head, UpperArm, LowerArm, Hand, HandEnd, Thigh, Calf, Foot,
    UpperArmR, LowerArmR, HandR, ThighR, CalfR, FootR
};

// A figure facing +z, y up; every vertex follows the pelvis. With `walk`, a
// ten-frame clip at rest comes first.
Scene figure(bool skin = true, bool walk = true) {
    Scene scene = box_mesh({-0.5f, 0, -0.2f}, {0.5f, 1.8f, 0.2f});
    scene.bones = {bone("root", -1, {0, 0, 0}),          bone("pelvis", Root, {0, 1, 0}),
                   bone("spine_01", Pelvis, {0, 0.2f, 0}), bone("head", Spine, {0, 0.5f, 0}),
                   bone("upperarm_l", Spine, {0.2f, 0.3f, 0}), bone("lowerarm_l", UpperArm, {0.3f, 0, 0}),
                   bone("hand_l", LowerArm, {0.3f, 0, 0}),  bone("hand_l_End", Hand, {0.1f, 0, 0}),
                   bone("thigh_l", Pelvis, {0.1f, -0.1f, 0}), bone("calf_l", Thigh, {0, -0.45f, 0}),
                   bone("foot_l", Calf, {0, -0.45f, 0}),
                   bone("upperarm_r", Spine, {-0.2f, 0.3f, 0}), bone("lowerarm_r", UpperArmR, {-0.3f, 0, 0}),
                   bone("hand_r", LowerArmR, {-0.3f, 0, 0}),  bone("thigh_r", Pelvis, {-0.1f, -0.1f, 0}),
                   bone("calf_r", ThighR, {0, -0.45f, 0}),    bone("foot_r", CalfR, {0, -0.45f, 0})};
    if (skin) {
        std::vector<SkinInfluence> influences(scene.positions.size());
        for (SkinInfluence& i : influences) i.bones[0] = Pelvis, i.weights[0] = 1;
        scene.skin = SharedVec<SkinInfluence>(std::move(influences));
    }
    if (walk) {
        AnimClip clip;
        clip.name = "Walk";
        clip.frame_count = 10;
        clip.duration = 10.0f / 30;
        std::vector<BonePose> poses;
        for (uint32_t f = 0; f < clip.frame_count; ++f)
            for (const Bone& b : scene.bones) poses.push_back(b.rest);
        clip.poses = SharedVec<BonePose>(std::move(poses));
        clip.bone_count = uint32_t(scene.bones.size());
        scene.clips.push_back(std::move(clip));
    }
    return scene;
}

void show_figure(ViewerState& s, HWND w, Scene scene) {
    show_model(s, std::move(scene));
    s.current_clip = s.scene.clips.empty() ? -1 : 0;
    posing_for_new_model(s, w);
}

bool open_pose_card(ViewerState& s, HWND w) {
    if (s.display_panel.open_card != int32_t(kPoseCard)) apply_panel_action(s, w, int32_t(kPoseCard));
    return s.display_panel.open_card == int32_t(kPoseCard);
}

std::vector<BonePose> pose_clip_keys(const ViewerState& s) {
    const AnimClip& c = s.scene.clips[size_t(s.current_clip)];
    return std::vector<BonePose>(c.poses.begin(), c.poses.end());
}

}  // namespace

TEST(JointList, EndBoneNamesAndShownNames) {
    const std::pair<const char*, bool> ends[] = {
        {"hand_l_End", true}, {"Head_end", true}, {"ThumbEnd", true}, {"LeftToe_Nub", true}, {"finger_nub", true},
        {"index_tip", true},  {"IndexTip", true}, {"Tip", false},     {"End", false},        {"rig:Tip", false},
        {"rig:ToeEnd", true}, {"a|b_end", true},  {"_end:", false},   {"hand_l", false},     {"Toe_END", false},
    };
    for (const auto& [name, end] : ends) EXPECT_EQ(is_end_bone_name(name), end) << name;

    HiddenViewer v;
    Scene scene = figure();
    scene.bones[Head].name = "rig:head";
    scene.bones[Foot].name = "a|b|foot_l";
    scene.bones[Calf].name = "calf_l:";
    show_figure(v.s, v.w, std::move(scene));
    EXPECT_EQ(bone_display_name(v.s, Head), L"head");
    EXPECT_EQ(bone_display_name(v.s, Foot), L"foot_l");
    EXPECT_EQ(bone_display_name(v.s, Calf), L"calf_l:") << "a name whose only ':' ends it is kept whole";
    EXPECT_EQ(bone_display_name(v.s, 99), L"");
    EXPECT_EQ(bone_display_name(v.s, -1), L"");
}

TEST(JointList, TheTreeHidesTheRootAboveThePelvisAndChainEnds) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    const std::vector<bool> mask = shown_joint_mask(s);
    std::vector<bool> expected(s.scene.bones.size(), true);
    expected[Root] = expected[HandEnd] = false;
    EXPECT_EQ(mask, expected);

    struct Walk {
        int32_t bone, parent, child;
    } walks[] = {
        {Pelvis, -1, Spine},       // the root above has no mark; the spine has more below it than a leg
        {Spine, Pelvis, UpperArm},  // two below either arm, none below the head: the first arm
        {Hand, LowerArm, -1},       // the hand's "_End" is hidden
        {Thigh, Pelvis, Calf},     {Head, Spine, -1},  {HandEnd, Hand, -1},
        {Root, -1, -1},            {-1, -1, -1},       {40, -1, -1},  // the pelvis hangs on no shown joint
    };
    for (const Walk& w : walks) {
        EXPECT_EQ(shown_parent_joint(s, mask, w.bone), w.parent) << w.bone;
        EXPECT_EQ(main_child_joint(s, mask, w.bone), w.child) << w.bone;
    }

    ASSERT_TRUE(open_pose_card(s, v.w));
    const ui::Tree* tree = s.display_panel.rc.joint_list;
    ASSERT_NE(tree, nullptr);
    std::vector<std::pair<int32_t, int32_t>> rows;  // bone, depth
    for (const ui::TreeRow& r : tree->rows) rows.push_back({r.id, r.depth});
    const std::vector<std::pair<int32_t, int32_t>> depth_first = {
        {Pelvis, 0},    {Spine, 1},     {Head, 2},  {UpperArm, 2}, {LowerArm, 3}, {Hand, 4},  {UpperArmR, 2}, {LowerArmR, 3},
        {HandR, 4},     {Thigh, 1},     {Calf, 2},  {Foot, 3},     {ThighR, 1},   {CalfR, 2}, {FootR, 3}};
    EXPECT_EQ(rows, depth_first);

    // Holding the chain's end shows its mark, though it stays out of the list.
    relayout_joint_marks(s, s.handles.pose, 400, 300);
    ASSERT_EQ(s.handles.pose.marks.size(), s.scene.bones.size());
    EXPECT_FALSE(s.handles.pose.marks[HandEnd].shown);
    EXPECT_FALSE(s.handles.pose.marks[Root].shown);
    EXPECT_TRUE(s.handles.pose.marks[Pelvis].shown);
    ASSERT_TRUE(hold_joint(s, v.w, HandEnd));
    EXPECT_TRUE(s.handles.pose.marks[HandEnd].shown);
    EXPECT_EQ(tree->row_of_id(HandEnd), -1);
    EXPECT_FALSE(hold_joint(s, v.w, 99));

    // Parent and Child walk the shown joints; the tree selects the held one.
    ASSERT_TRUE(hold_joint(s, v.w, Pelvis));
    EXPECT_EQ(tree->primary_id, Pelvis);
    EXPECT_FALSE(s.display_panel.rc.parent->enabled);
    EXPECT_TRUE(s.display_panel.rc.child->enabled);
    const std::pair<uint32_t, int32_t> presses[] = {{799, Spine}, {799, UpperArm}, {799, LowerArm},
                                                    {799, Hand},  {798, LowerArm}, {798, UpperArm}};
    for (const auto& [press, held] : presses) {
        ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(press))) << press;
        EXPECT_EQ(s.handles.selected_bone, held) << press;
        EXPECT_EQ(tree->primary_id, held) << press;
    }
    ASSERT_TRUE(hold_joint(s, v.w, Hand));
    EXPECT_FALSE(apply_panel_action(s, v.w, 799)) << "the hand's end is no joint to go to";
    EXPECT_EQ(s.handles.selected_bone, Hand);
    EXPECT_FALSE(s.display_panel.rc.child->enabled);
    const bool shown = s.display_panel.rc.joint_list->visible;
    ASSERT_TRUE(apply_panel_action(s, v.w, 800));
    EXPECT_NE(s.display_panel.rc.joint_list->visible, shown);
}

TEST(Posing, TheCardBeginsAndEndsPosingThroughThePoseClip) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_EQ(s.current_clip, 0);

    // Looking without posing: the walk is selected again afterwards.
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(s.pose_session.active);
    ASSERT_EQ(s.scene.clips.size(), 2u);
    EXPECT_TRUE(pose_clip_shown(s));
    EXPECT_EQ(s.current_clip, 1);
    EXPECT_EQ(s.display_panel.rc.pose_line->text, u"Press a joint on the model");
    EXPECT_FALSE(s.display_panel.rc.pose_undo->enabled);
    apply_panel_action(s, v.w, int32_t(kPoseCard));
    ASSERT_NE(s.display_panel.open_card, int32_t(kPoseCard));
    EXPECT_FALSE(s.pose_session.active);
    EXPECT_EQ(s.current_clip, 0) << "leaving without an edit gives the clip selection back";

    // A preset poses the figure; its clip stays shown after leaving, and
    // opening the card again finds the same clip, not a second one.
    ASSERT_TRUE(open_pose_card(s, v.w));
    EXPECT_EQ(s.current_clip, 1);
    const uint32_t drawn = s.scene.pose_revision;
    const std::vector<BonePose> before = pose_clip_keys(s);
    ASSERT_TRUE(apply_panel_action(s, v.w, 797)) << "A: the arms, out to the sides at rest, go down and out";
    const std::vector<BonePose> t_pose = pose_clip_keys(s);
    EXPECT_GT(s.scene.pose_revision, drawn) << "the pane is asked to draw the new pose";
    const Vec4 a = before[UpperArm].rotation, b = t_pose[UpperArm].rotation;
    EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w) << "the arm was aimed";
    EXPECT_TRUE(s.display_panel.rc.pose_undo->enabled);
    apply_panel_action(s, v.w, int32_t(kPoseCard));
    EXPECT_EQ(s.current_clip, 1);
    ASSERT_TRUE(open_pose_card(s, v.w));
    EXPECT_EQ(s.scene.clips.size(), 2u);
    const std::vector<BonePose> again = s.handles.pose.edit.pose;
    ASSERT_EQ(again.size(), t_pose.size());
    EXPECT_EQ(again[UpperArm].rotation.w, t_pose[UpperArm].rotation.w) << "posing goes on from the pose shown";

    // A held joint: reset, pin and the hints of the tools.
    ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
    EXPECT_EQ(s.display_panel.rc.held_joint->text, u"upperarm_l");
    EXPECT_TRUE(s.display_panel.rc.mirror_pose->enabled) << "a bone of a side mirrors";
    EXPECT_EQ(s.display_panel.rc.pose_line->text, u"Drag the joint and the limb follows");
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1));
    EXPECT_EQ(s.display_panel.rc.pose_line->text, u"Drag the ring to turn this bone alone");
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase)));
    ASSERT_TRUE(apply_panel_action(s, v.w, 787));
    EXPECT_TRUE(s.handles.pose.edit.is_pinned(UpperArm));
    EXPECT_TRUE(s.display_panel.rc.pin->on);
    ASSERT_TRUE(apply_panel_action(s, v.w, 583)) << "Reset joint";
    EXPECT_EQ(pose_clip_keys(s)[UpperArm].rotation.w, s.scene.bones[UpperArm].rest.rotation.w);
    ASSERT_TRUE(hold_joint(s, v.w, Head));
    EXPECT_FALSE(s.display_panel.rc.mirror_pose->enabled) << "the head has no side";

    // Another model: posing starts over on it, nothing carried across.
    show_figure(s, v.w, figure(true, false));
    EXPECT_TRUE(s.pose_session.active);
    EXPECT_EQ(s.handles.selected_bone, -1);
    ASSERT_EQ(s.scene.clips.size(), 1u);
    EXPECT_TRUE(pose_clip_shown(s));
}

TEST(Posing, AModelWithoutSkinIsNotPosed) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure(false));
    EXPECT_FALSE(has_skin(s));
    EXPECT_FALSE(open_pose_card(s, v.w)) << "the card is not offered";
    EXPECT_FALSE(s.pose_session.active);
    EXPECT_EQ(s.scene.clips.size(), 1u);
    EXPECT_EQ(pose_hint(s.scene, s.pose_session, has_skin(s), s.handles), u"This model has no rig to pose");
    EXPECT_FALSE(apply_panel_action(s, v.w, 796)) << "a preset while not posing";
}

// The pane asks for the posed skeleton only while a joint of the posed model
// is dragged: not before the drag has changed the pose, not while the joints
// themselves are adjusted, not once the drag ended.
TEST(Posing, TheSkeletonIsDrawnOnlyWhileADragPosesAJoint) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1)) << "Turn";
    ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
    const JointMark m = s.handles.pose.marks[UpperArm];
    ASSERT_TRUE(m.shown);
    const int32_t x = int32_t(std::lround(m.x)), y = int32_t(std::lround(m.y));
    EXPECT_FALSE(pane_skeleton_wanted(s)) << "a held joint alone";
    ASSERT_TRUE(begin_pose_drag(s, v.w, x, y));
    ASSERT_EQ(s.pane_drag, Drag_Pose);
    EXPECT_EQ(pane_skeleton_wanted(s), s.handles.pose.edit.differs_from_rest != 0) << "pressed, the pose as it was";
    drag_pose(s, v.w, x + 40, y, true);
    EXPECT_TRUE(joints_drawable(s));
    EXPECT_TRUE(pane_skeleton_wanted(s)) << "the drag turned the joint";
    s.rig.manual_placement = true;
    EXPECT_FALSE(pane_skeleton_wanted(s)) << "the joints are adjusted, not posed";
    s.rig.manual_placement = false;
    s.handles.pose.edit.pose.pop_back();
    EXPECT_FALSE(joints_drawable(s)) << "a pose short of a bone";
    s.handles.pose.edit.begin(std::vector<BonePose>(s.scene.bones.size()));
    EXPECT_FALSE(joints_drawable(s)) << "begun, not changed yet";
    end_pose_drag(s);
    s.pane_drag = 0;
    EXPECT_FALSE(pane_skeleton_wanted(s)) << "the drag ended";
}

TEST(Posing, TheTurnToolTurnsFreelyAndTheSizeToolScales) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    const auto angle_between = [](const Vec4& a, const Vec4& b) {
        const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
        return 2 * std::acos(std::min(1.0f, d));
    };
    // Press the held joint's mark, drag by (dx, dy), let go.
    const auto drag_held = [&](int32_t dx, int32_t dy) {
        ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
        const JointMark m = s.handles.pose.marks[UpperArm];
        ASSERT_TRUE(m.shown);
        const int32_t x = int32_t(std::lround(m.x)), y = int32_t(std::lround(m.y));
        ASSERT_TRUE(begin_pose_drag(s, v.w, x, y));
        drag_pose(s, v.w, x + dx, y + dy, true);  // Alt: no comfort limits
        end_pose_drag(s);
        s.pane_drag = 0;
    };

    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1)) << "Turn";
    // 0.01 radian a pixel of the pointer's move, whichever way.
    const struct {
        int32_t dx, dy;
        float radians;
    } turns[] = {{100, 0, 1.0f}, {0, -100, 1.0f}, {60, 80, 1.0f}, {30, 0, 0.3f}, {0, 0, 0.0f}};
    for (const auto& c : turns) {
        const Vec4 before = s.handles.pose.edit.pose[UpperArm].rotation;
        drag_held(c.dx, c.dy);
        EXPECT_NEAR(angle_between(before, s.handles.pose.edit.pose[UpperArm].rotation), c.radians, 1e-3f)
            << c.dx << ", " << c.dy;
    }
    EXPECT_EQ(pose_clip_keys(s)[UpperArm].rotation.w, s.handles.pose.edit.pose[UpperArm].rotation.w)
        << "the pane's clip follows";

    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 2)) << "Size";
    const struct {
        int32_t dx, dy;
        float factor;
    } sizes[] = {{120, 0, 2.0f}, {60, -60, 2.0f}, {0, 120, 0.5f}, {-2000, 0, 0.05f}, {0, 0, 1.0f}};
    for (const auto& c : sizes) {
        const Vec3 before = s.handles.pose.edit.pose[UpperArm].scale;
        drag_held(c.dx, c.dy);
        const Vec3 after = s.handles.pose.edit.pose[UpperArm].scale;
        EXPECT_NEAR(after.x / before.x, c.factor, 1e-4f) << c.dx << ", " << c.dy;
        EXPECT_NEAR(after.z / before.z, c.factor, 1e-4f) << c.dx << ", " << c.dy;
    }
}

// The upper arm's world axes in the edited pose.
std::array<Vec3, 3> upper_arm_axes(const ViewerState& s) {
    std::vector<Mat4> world;
    pose_world_matrices(s.scene.bones, s.handles.pose.edit.pose, world);
    const Mat4& m = world[UpperArm];
    return {Vec3{m.m[0], m.m[1], m.m[2]}, Vec3{m.m[4], m.m[5], m.m[6]}, Vec3{m.m[8], m.m[9], m.m[10]}};
}

// v turned about the unit axis by angle (right-handed).
Vec3 turned(const Vec3& v, const Vec3& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return vec::add(vec::add(vec::mul(v, c), vec::mul(vec::cross(axis, v), s)),
                    vec::mul(axis, vec::dot(axis, v) * (1 - c)));
}

TEST(Posing, TheHeldJointsRingsTurnAboutTheWorldAxesAndItsStemsSizeOneAxis) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    ASSERT_GT(w, 0u);

    // The Move tool and a joint not held have no rings.
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 0)) << "Move";
    ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
    EXPECT_FALSE(pose_ring(s, w, h).valid);
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1)) << "Turn";
    s.handles.pose.chosen_flag = false;
    EXPECT_FALSE(pose_ring(s, w, h).valid);
    ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
    const ui::GizmoLayout ring = pose_ring(s, w, h);
    ASSERT_TRUE(ring.valid);
    EXPECT_EQ(ring_under_pointer(s, w, h, ring.origin_x, ring.origin_y), -1) << "no centre handle in Turn";

    const Vec3 view = vec::sub(view_camera_for(s, w, h).target, view_camera_for(s, w, h).eye);
    // Press each ring at its point t = 0.3 rad and move the pointer about the
    // centre (the last case across the +-pi line): the bone turns about the
    // world axis, pointing away from the viewer, by the pointer's angle.
    const struct {
        float move_to[2];  // screen angles about the centre, radians
    } moves[] = {{{0.9f, 1.4f}}, {{-0.5f, -1.2f}}, {{3.1f, -3.1f}}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& c : moves) {
            const ui::GizmoLayout g = pose_ring(s, w, h);
            ASSERT_TRUE(g.valid);
            // The ring about axis i spans the other two axes' screen vectors,
            // scaled onto the ring (46 of the 54 pixels).
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const float k = 46.0f / 54.0f, t0 = 0.3f;
            const float ux = g.axis_dx[a] * k, uy = g.axis_dy[a] * k, vx = g.axis_dx[b] * k, vy = g.axis_dy[b] * k;
            if (std::fabs(ux * vy - uy * vx) < 200) continue;  // nearly edge-on from this view
            const float px = g.origin_x + std::cos(t0) * ux + std::sin(t0) * vx;
            const float py = g.origin_y + std::cos(t0) * uy + std::sin(t0) * vy;
            ASSERT_EQ(ring_under_pointer(s, w, h, px, py), axis) << "ring " << axis;
            const std::array<Vec3, 3> before = upper_arm_axes(s);
            const int32_t x0 = int32_t(std::lround(px)), y0 = int32_t(std::lround(py));
            ASSERT_TRUE(begin_pose_drag(s, v.w, x0, y0));
            EXPECT_EQ(s.handles.pose.variant, Pose_Drag_Axis_Ring);
            float last = std::atan2(float(y0) - g.origin_y, float(x0) - g.origin_x), total = 0;
            for (float angle : c.move_to) {
                const int32_t x = int32_t(std::lround(g.origin_x + 40 * std::cos(angle)));
                const int32_t y = int32_t(std::lround(g.origin_y + 40 * std::sin(angle)));
                float step = std::atan2(float(y) - g.origin_y, float(x) - g.origin_x) - last;
                while (step > 3.14159265f) step -= 2 * 3.14159265f;
                while (step <= -3.14159265f) step += 2 * 3.14159265f;
                total += step;
                last += step;
                drag_pose(s, v.w, x, y, true);
            }
            end_pose_drag(s);
            s.pane_drag = 0;
            Vec3 world_axis{axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
            if (vec::dot(world_axis, view) < 0) world_axis = vec::mul(world_axis, -1);
            const std::array<Vec3, 3> after = upper_arm_axes(s);
            for (int i = 0; i < 3; ++i) {
                const Vec3 want = turned(before[size_t(i)], world_axis, total);
                EXPECT_NEAR(vec::length(vec::sub(after[size_t(i)], want)), 0, 2e-3f)
                    << "ring " << axis << ", moves " << c.move_to[0] << ", " << c.move_to[1];
            }
        }
    }

    // The Size tool: a stem's tip pressed and dragged one stem length
    // outwards doubles that component alone; far inwards stops at 0.05.
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 2)) << "Size";
    ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
    const struct {
        float along;  // stem lengths
        float factor;
    } stems[] = {{1.0f, 2.0f}, {-0.5f, 0.5f}, {-30.0f, 0.05f}};
    for (int axis = 0; axis < 3; ++axis) {
        for (const auto& c : stems) {
            const ui::GizmoLayout g = pose_ring(s, w, h);
            ASSERT_TRUE(g.valid);
            const float dx = g.axis_dx[axis], dy = g.axis_dy[axis];
            if (dx * dx + dy * dy < 30 * 30) continue;  // too short on screen to press away from the centre
            const float tx = g.origin_x + dx, ty = g.origin_y + dy;
            ASSERT_EQ(ring_under_pointer(s, w, h, tx, ty), axis);
            const Vec3 start = s.handles.pose.edit.pose[UpperArm].scale;
            const int32_t x0 = int32_t(std::lround(tx)), y0 = int32_t(std::lround(ty));
            ASSERT_TRUE(begin_pose_drag(s, v.w, x0, y0));
            EXPECT_EQ(s.handles.pose.variant, Pose_Drag_Axis_Size);
            // Moved along the stem as laid out at the press.
            drag_pose(s, v.w, int32_t(std::lround(float(x0) + c.along * dx)),
                      int32_t(std::lround(float(y0) + c.along * dy)), true);
            end_pose_drag(s);
            s.pane_drag = 0;
            const Vec3 after = s.handles.pose.edit.pose[UpperArm].scale;
            const float ratio[3] = {after.x / start.x, after.y / start.y, after.z / start.z};
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(ratio[i], i == axis ? c.factor : 1.0f, 0.03f)
                    << "stem " << axis << ", " << c.along << " lengths, component " << i;
            // Back to the rest scale for the next case.
            std::vector<BonePose> pose = s.handles.pose.edit.pose;
            pose[UpperArm].scale = {1, 1, 1};
            s.handles.pose.edit.set_pose(pose);
        }
    }
    // The centre is the uniform size: pressed on the held joint's mark.
    const ui::GizmoLayout g = pose_ring(s, w, h);
    EXPECT_EQ(ring_under_pointer(s, w, h, g.origin_x, g.origin_y), 3);
}

TEST(Posing, TheSelectedJointsRingsSpanItsRangeWithTheKnobAtItsAngle) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    std::vector<JointRing> rings;
    s.handles.selected_bone = -1;
    EXPECT_FALSE(joint_rings(s, w, h, rings));
    const RECT none = joint_rings_rect(s, w, h);
    EXPECT_TRUE(IsRectEmpty(&none));
    ASSERT_TRUE(hold_joint(s, v.w, Head));
    EXPECT_FALSE(joint_rings(s, w, h, rings)) << "the head has no hinge row";

    // The elbow: one hinge of -5 to 150 degrees, 31 steps of 5 degrees.
    ASSERT_TRUE(hold_joint(s, v.w, LowerArm));
    ASSERT_TRUE(joint_rings(s, w, h, rings));
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].xs.size(), 32u);
    EXPECT_TRUE(rings[0].at_limit) << "straight, and a one-axis joint does not bend back past straight";
    const JointMark elbow = s.handles.pose.marks[LowerArm];
    // At least 56 pixels across the radius (measured across the view): the
    // knob at 0.85 of it, along the forearm a little foreshortened.
    EXPECT_GE(std::hypot(rings[0].knob_x - elbow.x, rings[0].knob_y - elbow.y), 0.8f * 56);
    const RECT box = joint_rings_rect(s, w, h);
    for (size_t i = 0; i < rings[0].xs.size(); ++i) {
        EXPECT_GE(rings[0].xs[i], float(box.left) + 4);
        EXPECT_LE(rings[0].xs[i], float(box.right) - 4);
        EXPECT_GE(rings[0].ys[i], float(box.top) + 4);
        EXPECT_LE(rings[0].ys[i], float(box.bottom) - 4);
    }
    // Bent halfway, the knob leaves the limit and moves along the arc.
    const float before_x = rings[0].knob_x, before_y = rings[0].knob_y;
    std::vector<BonePose> pose = s.handles.pose.edit.pose;
    rotate_bone_about(s.scene.bones, pose, LowerArm, {0, -1, 0}, 1.2f);  // towards the front
    ASSERT_TRUE(s.handles.pose.edit.set_pose(pose));
    ASSERT_TRUE(joint_rings(s, w, h, rings));
    const bool moved = std::hypot(rings[0].knob_x - before_x, rings[0].knob_y - before_y) > 2;
    EXPECT_TRUE(moved);
    EXPECT_FALSE(rings[0].at_limit);
}

TEST(Posing, AdjustedJointsMoveTheRestPoseAndDiscardUndoesTheWholeGroup) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    const std::vector<Vec3> positions(s.scene.positions.begin(), s.scene.positions.end());
    const Vec3 rest_elbow = s.scene.bones[LowerArm].rest.translation;
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    // Press the elbow's mark and drag it (dx, dy) pixels.
    const auto drag_elbow = [&](int32_t dx, int32_t dy) {
        relayout_joint_marks(s, s.handles.pose, w, h);
        const JointMark m = s.handles.pose.marks[LowerArm];
        ASSERT_TRUE(m.shown);
        const int32_t x = int32_t(std::lround(m.x)), y = int32_t(std::lround(m.y));
        ASSERT_TRUE(begin_pose_drag(s, v.w, x, y));
        ASSERT_EQ(s.handles.pose.variant, Pose_Drag_Rig_Joint);
        EXPECT_TRUE(drag_pose(s, v.w, x + dx, y + dy, false));
        end_pose_drag(s);
        s.pane_drag = 0;
    };
    const auto moved_by = [&] {
        return vec::length(vec::sub(s.scene.bones[LowerArm].rest.translation, rest_elbow));
    };

    EXPECT_FALSE(joint_marks_active(s)) << "no marks before the adjustment";
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints)) << "Adjust joints";
    ASSERT_TRUE(s.rig.manual_placement);
    ASSERT_TRUE(joint_marks_active(s));
    const size_t depth = s.undo_steps.size();
    drag_elbow(40, 0);
    EXPECT_GT(moved_by(), 0.01f) << "the rest pose moved";
    EXPECT_EQ(s.undo_steps.size(), depth + 1) << "a drag is one step";
    // The mesh stays where it was: the inverse binds follow the rest pose.
    std::vector<Mat4> world;
    pose_world_matrices(s.scene.bones, {}, world);
    for (size_t i = 0; i < world.size(); ++i) {
        const Vec3 p = vec::transform_point(s.scene.bones[i].inverse_bind, world[i].translation());
        EXPECT_NEAR(vec::length(p), 0, 1e-4f) << "bone " << i;
    }
    EXPECT_TRUE(s.autorig.running() || s.rig.rebind_pending || s.rig.bind_outstanding) << "the skin is bound again";
    drag_elbow(0, 30);
    EXPECT_EQ(s.undo_steps.size(), depth + 2);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDiscardChanges)) << "Discard changes";
    EXPECT_FALSE(s.rig.manual_placement);
    EXPECT_EQ(s.undo_steps.size(), depth);
    EXPECT_NEAR(moved_by(), 0, 1e-5f) << "both drags undone";
    EXPECT_TRUE(std::equal(positions.begin(), positions.end(), s.scene.positions.begin(),
                           [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }));

    // "Done" keeps the drag; a press with nothing adjusted changes nothing.
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints));
    drag_elbow(-40, 0);
    const float kept = moved_by();
    EXPECT_GT(kept, 0.01f);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDoneAdjusting)) << "Done";
    EXPECT_FALSE(s.rig.manual_placement);
    EXPECT_FALSE(joint_marks_active(s));
    EXPECT_EQ(moved_by(), kept);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDiscardChanges));
    EXPECT_EQ(moved_by(), kept);
    // Weight painting keeps the adjustment off.
    s.weight_painting = true;
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints));
    EXPECT_FALSE(s.rig.manual_placement);
    s.weight_painting = false;
    // Posing pauses while the joints are adjusted.
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(s.pose_session.active);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints));
    EXPECT_TRUE(s.rig.manual_placement);
    EXPECT_FALSE(s.pose_session.active);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDoneAdjusting));
    EXPECT_FALSE(s.rig.manual_placement);
}

// The panel's fit-skeleton state follows the adjustment: its rail and mode
// while joints are adjusted, the pose card closed as it begins and the
// fitting card (`rig_ids::kFittingCard`) as "Done" ends it.
TEST(Posing, ThePanelIsInTheFittingStateWhileJointsAreAdjusted) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    DisplayPanel& p = s.display_panel;
    const std::u16string browse = p.mode_info().name;
    EXPECT_FALSE(p.fitting_skeleton);
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints)) << "Adjust joints";
    EXPECT_TRUE(p.fitting_skeleton);
    EXPECT_EQ(p.open_card, 0) << "the pose card stayed open";
    EXPECT_NE(std::u16string(p.mode_info().name), browse);
    EXPECT_EQ(p.mode_chip->label, p.mode_info().name);
    // Pressing "Adjust joints" again changes nothing; the pose card, "Clear
    // all" and "Remove skeleton" are taken and do nothing meanwhile.
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kAdjustJoints));
    EXPECT_TRUE(p.fitting_skeleton);
    const size_t bones = s.scene.bones.size();
    for (const int32_t waits : {423, int32_t(rig_ids::kClearAll), int32_t(rig_ids::kRemoveSkeleton)}) {
        EXPECT_TRUE(apply_panel_action(s, v.w, waits)) << waits;
        EXPECT_EQ(p.open_card, 0) << waits;
        EXPECT_EQ(s.scene.bones.size(), bones) << waits;
        EXPECT_TRUE(p.fitting_skeleton) << waits;
    }
    // The way out of the mode opens the fitting card, which layouts keep.
    EXPECT_TRUE(p.on_mode_press(toolbar_ids::kBackToBrowse));
    ASSERT_EQ(p.open_card, rig_ids::kFittingCard);
    p.layout(1280, 800);
    EXPECT_EQ(p.open_card, rig_ids::kFittingCard);
    // Clicked again it closes that card, as it closes any, and fitting goes
    // on; once more, and the card is back.
    ASSERT_TRUE(apply_panel_action(s, v.w, toolbar_ids::kBackToBrowse));
    EXPECT_EQ(p.open_card, 0) << "the cross left the fitting card open";
    EXPECT_TRUE(p.fitting_skeleton);
    ASSERT_TRUE(apply_panel_action(s, v.w, toolbar_ids::kBackToBrowse));
    ASSERT_EQ(p.open_card, rig_ids::kFittingCard);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDoneAdjusting)) << "Done";
    EXPECT_FALSE(p.fitting_skeleton);
    EXPECT_EQ(p.open_card, 0);
    EXPECT_EQ(std::u16string(p.mode_info().name), browse);
    // Placing guides by hand is fitting too; discarding ends it.
    enter_rig_manual(s);
    sync_rig_binding(s);
    EXPECT_TRUE(p.fitting_skeleton);
    ASSERT_TRUE(apply_panel_action(s, v.w, rig_ids::kDiscardChanges)) << "Discard changes";
    EXPECT_FALSE(p.fitting_skeleton);
}

// The card's reach line names how far the held joint stands from the top of
// the chain a drag bends, of the most that chain stretches: none without a
// held joint or for the pelvis (its drag moves the body whole), the line
// following the joint, the pose and the chain, and cleared when posing
// starts over.
TEST(PoseCard, TheReachLineFollowsTheHeldJointItsPoseAndItsChain) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    const ui::Label* line = s.display_panel.rc.reach_line;
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->visible) << "no joint held";

    struct Case {
        int32_t joint;
        const char16_t* text;
    } cases[] = {
        {Hand, u"0.60 m of 0.60 m reach"},     // the arm's three joints, straight out
        {HandEnd, u"0.40 m of 0.40 m reach"},  // a chain's end can be held: lower arm, hand, end
        {Foot, u"0.90 m of 0.90 m reach"},
        {Pelvis, u""},
        {Head, u"0.50 m of 0.50 m reach"},  // the spine's chain stops at the pelvis
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(hold_joint(s, v.w, c.joint)) << c.joint;
        EXPECT_EQ(line->text, c.text) << c.joint;
        EXPECT_EQ(line->visible, c.text[0] != 0) << c.joint;
    }

    // "Sit" bends the legs: the foot comes nearer the hip, the reach stays.
    ASSERT_TRUE(hold_joint(s, v.w, Foot));
    ASSERT_TRUE(apply_panel_action(s, v.w, 794));
    ASSERT_EQ(line->text.size(), std::u16string(u"0.90 m of 0.90 m reach").size()) << std::string(line->text.begin(), line->text.end());
    EXPECT_NE(line->text, u"0.90 m of 0.90 m reach") << "the sitting leg is bent";
    EXPECT_TRUE(line->text.ends_with(u" m of 0.90 m reach"));

    // A chain of two joints: the foot's reach is the calf alone.
    ASSERT_TRUE(apply_panel_action(s, v.w, 427)) << "Clear pose";
    s.display_panel.pose_chain = 2;
    if (s.display_panel.rc.chain) s.display_panel.rc.chain->value = 2;
    ASSERT_TRUE(apply_panel_action(s, v.w, 425));
    EXPECT_EQ(line->text, u"0.45 m of 0.45 m reach");

    // Leaving and opening the card again starts with no joint held.
    apply_panel_action(s, v.w, int32_t(kPoseCard));
    ASSERT_TRUE(open_pose_card(s, v.w));
    EXPECT_EQ(line->text, u"");
    EXPECT_FALSE(line->visible);
}

// The held joint stays on a joint the pose can be held at: one above a
// pelvis gives way to that pelvis (each composed figure has its own), and
// one the composed skeleton no longer has (its character left the scene)
// to the nearest joint of those left.
TEST(PoseCard, AHeldJointThePoseCannotHoldGivesWayToTheNearestOne) {
    HiddenViewer v;
    ViewerState& s = v.s;
    s.objects.clear();
    for (const auto& [path, name] : {std::pair{L"a.glb", "a.glb"}, std::pair{L"b.glb", "b.glb"}}) {
        SceneObjectSource o;
        o.path = path;
        o.name = name;
        o.scene = figure(true, false);
        s.objects.push_back(std::move(o));
    }
    assign_object_ids(s.objects, s.composition.next_object_id);
    uint64_t adopted = s.composition.adopted_count;
    ASSERT_TRUE(compose_and_adopt(s, v.w, nullptr));
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 60000));
    const int32_t bones = int32_t(figure().bones.size());
    ASSERT_EQ(s.scene.bones.size(), size_t(2 * bones));
    ASSERT_TRUE(open_pose_card(s, v.w));

    ASSERT_TRUE(hold_joint(s, v.w, Root));
    EXPECT_EQ(s.handles.selected_bone, Pelvis) << "the root above the pelvis has no mark to hold";
    EXPECT_EQ(s.rig.held_joint, Pelvis);
    EXPECT_EQ(s.display_panel.rc.held_joint->text, u"pelvis");
    ASSERT_EQ(s.handles.pose.marks.size(), s.scene.bones.size());
    EXPECT_TRUE(s.handles.pose.marks[Pelvis].shown);
    EXPECT_FALSE(s.handles.pose.marks[Root].shown);
    // The second figure has a pelvis of its own to hold; its root has none.
    ASSERT_TRUE(hold_joint(s, v.w, bones + Pelvis));
    EXPECT_EQ(s.handles.selected_bone, bones + Pelvis);
    EXPECT_TRUE(s.handles.pose.marks[size_t(bones + Pelvis)].shown);
    EXPECT_FALSE(s.handles.pose.marks[size_t(bones + Root)].shown);
    ASSERT_TRUE(hold_joint(s, v.w, bones + Root));
    EXPECT_EQ(s.handles.selected_bone, bones + Pelvis);

    // The second figure's left hand held, then the first figure leaves.
    ASSERT_TRUE(hold_joint(s, v.w, bones + Hand));
    EXPECT_EQ(s.display_panel.rc.reach_line->text, u"0.60 m of 0.60 m reach");
    s.objects.erase(s.objects.begin());
    adopted = s.composition.adopted_count;
    ASSERT_TRUE(compose_and_adopt(s, v.w, nullptr));
    ASSERT_TRUE(pump_until([&] { return s.composition.adopted_count > adopted && !composition_in_flight(s); }, 60000));
    ASSERT_EQ(s.scene.bones.size(), size_t(bones));
    ASSERT_TRUE(s.pose_session.active);
    EXPECT_EQ(s.handles.selected_bone, FootR) << "the joint nearest the one that went";
    EXPECT_EQ(s.handles.pose.edit.selected, FootR);
    EXPECT_EQ(s.rig.held_joint, FootR);
    EXPECT_EQ(s.display_panel.rc.held_joint->text, u"foot_r");
    EXPECT_EQ(s.display_panel.rc.reach_line->text, u"0.90 m of 0.90 m reach");
}

// A hand with fingers offers the hand card, a hand without them does not.
// Three fingers of the left hand (index, middle, little), two joints and a
// tip each, side by side across the palm; the index finger's first joint.
int32_t add_left_fingers(Scene& scene) {
    const int32_t first_finger = int32_t(scene.bones.size());
    const std::pair<const char*, float> fingers[] = {{"index", 0.03f}, {"middle", 0}, {"pinky", -0.03f}};
    for (const auto& [name, across] : fingers) {
        const int32_t base = int32_t(scene.bones.size());
        scene.bones.push_back(bone((std::string(name) + "_01_l").c_str(), Hand, {0.08f, 0, across}));
        scene.bones.push_back(bone((std::string(name) + "_02_l").c_str(), base, {0.04f, 0, 0}));
        scene.bones.push_back(bone((std::string(name) + "_03_l").c_str(), base + 1, {0.03f, 0, 0}));
    }
    return first_finger;
}

TEST(Posing, HandShapesAndTheCurlSliderPoseTheHeldHand) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene scene = figure();
    const int32_t first_finger = add_left_fingers(scene);
    show_figure(s, v.w, std::move(scene));
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(hold_joint(s, v.w, first_finger + 1)) << "a finger joint belongs to its hand";
    EXPECT_TRUE(s.display_panel.rc.curl->visible) << "the hand card shows";

    const Vec4 rest = s.handles.pose.edit.pose[size_t(first_finger)].rotation;
    ASSERT_TRUE(apply_panel_action(s, v.w, 790)) << "Fist";
    const Vec4 fist = s.handles.pose.edit.pose[size_t(first_finger)].rotation;
    EXPECT_FALSE(rest.x == fist.x && rest.y == fist.y && rest.z == fist.z && rest.w == fist.w) << "the index curled";
    EXPECT_FLOAT_EQ(s.display_panel.rc.curl->value, 1.0f);
    EXPECT_EQ(pose_clip_keys(s)[size_t(first_finger)].rotation.w, fist.w) << "the pane's clip follows";

    ASSERT_TRUE(apply_panel_action(s, v.w, 792)) << "Point";
    EXPECT_NEAR(s.display_panel.rc.curl->value, 0.76f, 1e-6f);
    s.display_panel.rc.curl->value = 0.96f;
    ASSERT_TRUE(apply_panel_action(s, v.w, 788));
    const float raised[5] = {1, 0.2f, 1, 1, 1};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(s.hand_card.shape.curls[i], raised[i], 1e-6f) << i;
    EXPECT_FALSE(apply_panel_action(s, v.w, 788)) << "the sliders where they were apply nothing";

    ASSERT_TRUE(hold_joint(s, v.w, Head));
    EXPECT_FALSE(s.display_panel.rc.curl->visible);
    EXPECT_FALSE(apply_panel_action(s, v.w, 790)) << "no hand is held";

    // The right hand has no fingers to pose: no hand card, and no shape.
    ASSERT_TRUE(hold_joint(s, v.w, HandR));
    EXPECT_FALSE(s.display_panel.rc.curl->visible) << "a hand without fingers offers the hand card";
    EXPECT_FALSE(s.display_panel.rc.hand_row->visible);
    EXPECT_FALSE(apply_panel_action(s, v.w, 790));
}

// The hand card's Curl and Spread follow the pose when something other than
// they changed it: after a curl, Undo and Clear pose each put the fingers
// back, and the sliders read the straight fingers again instead of keeping
// the curl last applied; the sliders' own move keeps the value moved to.
TEST(PoseCard, TheHandSlidersReadThePoseBackAfterAnUndoOrAClear) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene scene = figure();
    const int32_t first_finger = add_left_fingers(scene);
    show_figure(s, v.w, std::move(scene));
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(hold_joint(s, v.w, first_finger));
    ui::Slider* curl = s.display_panel.rc.curl;
    ui::Slider* spread = s.display_panel.rc.spread;
    ASSERT_TRUE(curl && curl->visible && spread) << "the hand card is not shown for the held hand";
    const Vec4 rest = s.handles.pose.edit.pose[size_t(first_finger + 1)].rotation;
    for (const auto& [press, what] : {std::pair{pose_ids::kUndo, "Undo"}, std::pair{pose_ids::kClearPose, "Clear pose"}}) {
        SCOPED_TRACE(what);
        commit_history_step(s);  // the step an undo goes back to
        curl->value = 0.6f;
        spread->value = 0.5f;
        ASSERT_TRUE(apply_panel_action(s, v.w, pose_ids::kCurl));
        commit_history_step(s);
        EXPECT_FLOAT_EQ(curl->value, 0.6f);
        EXPECT_FLOAT_EQ(spread->value, 0.5f);
        const Vec4 curled = s.handles.pose.edit.pose[size_t(first_finger + 1)].rotation;
        ASSERT_FALSE(curled.w == rest.w) << "the finger did not curl";

        ASSERT_TRUE(apply_panel_action(s, v.w, press));
        ASSERT_NEAR(s.handles.pose.edit.pose[size_t(first_finger + 1)].rotation.w, rest.w, 1e-5f)
            << "the finger is not straight again";
        EXPECT_NEAR(curl->value, 0.0f, 1e-3f) << "Curl kept the value last applied";
        EXPECT_NEAR(spread->value, 0.0f, 1e-3f) << "Spread kept the value last applied";
        EXPECT_NEAR(s.hand_card.curl, 0.0f, 1e-3f);
        EXPECT_FALSE(apply_panel_action(s, v.w, pose_ids::kCurl)) << "the sliders as read apply nothing";
    }
}

// The state query's foot height: the edited pose's lowest foot above the
// model's lowest point, left as the caller set it for a pose without one
// entry per bone and for a skeleton without feet.
TEST(Posing, TheStateQueryTellsHowHighTheLowestFootStands) {
    HiddenViewer v;
    ViewerState& s = v.s;
    namespace f = state_record;
    const auto foot_height = [&] {
        ViewerStateRecord r = blank_state_record();
        set_state_field<float>(r, f::kFootHeight, -7.0f);
        EXPECT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
        return state_field<float>(r, f::kFootHeight);
    };
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    std::vector<BonePose>& pose = s.handles.pose.edit.pose;
    pose.clear();
    for (const Bone& b : s.scene.bones) pose.push_back(b.rest);
    EXPECT_NEAR(foot_height(), 0.0f, 1e-5f) << "the feet stand on the box's floor";
    // The pelvis lifted: both feet with it. Then the left leg lifted further:
    // the right foot is still the lowest.
    pose[Pelvis].translation.y += 0.25f;
    EXPECT_NEAR(foot_height(), 0.25f, 1e-5f);
    pose[Thigh].translation.y += 0.1f;
    EXPECT_NEAR(foot_height(), 0.25f, 1e-5f);
    pose[ThighR].translation.y -= 0.5f;
    EXPECT_NEAR(foot_height(), -0.25f, 1e-5f) << "a foot below the model's floor";
    pose.pop_back();
    EXPECT_EQ(foot_height(), -7.0f) << "a pose short of a bone";

    Scene footless = figure();
    footless.bones[Foot].name = "foot_left";
    footless.bones[FootR].name = "foot_right";
    show_figure(s, v.w, std::move(footless));
    pose.clear();
    for (const Bone& b : s.scene.bones) pose.push_back(b.rest);
    EXPECT_EQ(foot_height(), -7.0f) << "a skeleton without feet";
}

TEST(LimbHandles, TheHitTestSkipsShortArmsAndTakesATipFirstThenTheNearestArm) {
    LimbHandles h;
    h.valid = 1;
    h.origin_x = 100, h.origin_y = 100;
    // +x 40 px, -x 40 px, two arms of 7 px, one arm close to +x and its
    // opposite (the arms come in opposite pairs).
    h.arm_dx = {40, -40, 0, 0, 40, -40};
    h.arm_dy = {0, 0, -7, 7, 16, -16};
    const struct {
        float x, y;
        int32_t handle;
        bool on_tip;
    } cases[] = {
        {140, 105, 0, true},    // within 11 of two tips: the first wins at once
        {150, 100, 0, true},    // 10 px past the tip
        {152, 100, -1, false},  // 12 px past it, beyond the arm's end
        {100, 93, -1, false},   // on a 7 px arm's tip: never hit
        {110, 102, -1, false},  // a quarter of the way: too near the centre
        {120, 91, -1, false},   // halfway along +x but 9 px off
        {120, 102, 0, false},   // both arms qualify: +x is nearer
        {130, 106, 4, false},   // both qualify: the later arm is nearer
        {130, 110, 4, false},   // only the later arm qualifies
        {60, 84, 5, true},
        {75, 90, 5, false},     // along the opposite arm, past its first 35%
    };
    for (const auto& c : cases) {
        bool on_tip = !c.on_tip;
        EXPECT_EQ(limb_handle_hit(h, c.x, c.y, on_tip), c.handle) << c.x << ", " << c.y;
        EXPECT_EQ(on_tip, c.on_tip) << c.x << ", " << c.y;
    }
    h.valid = 0;
    bool on_tip = true;
    EXPECT_EQ(limb_handle_hit(h, 140, 100, on_tip), -1);
    EXPECT_FALSE(on_tip);
}

TEST(LimbHandles, ShownForAHeldJointWithTheMoveToolAndMeasuredAlongTheirAxes) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    EXPECT_FALSE(limb_handles(s, w, h).valid) << "no joint held";
    ASSERT_TRUE(hold_joint(s, v.w, Hand));
    ASSERT_TRUE(limb_drag_possible(s));
    const LimbHandles l = limb_handles(s, w, h);
    ASSERT_TRUE(l.valid);
    // The arms point along each world axis as the view shows it (0.1 of the
    // model's diagonal projected), the longest 56 px, the odd ones the other
    // way.
    const Camera camera = view_camera_for(s, w, h);
    const Vec3 hand = joint_points(s)[Hand];
    const float size = 0.1f * std::sqrt(1.0f + 1.8f * 1.8f + 0.4f * 0.4f);
    float seen_x[3] = {0, 0, 0}, seen_y[3] = {0, 0, 0}, longest = 0;
    for (int32_t a = 0; a < 3; ++a) {
        Vec3 tip = hand;
        (a == 0 ? tip.x : a == 1 ? tip.y : tip.z) += size;
        float x = 0, y = 0;
        ASSERT_TRUE(project_to_pixel(camera, w, h, tip, x, y));
        seen_x[a] = x - l.origin_x, seen_y[a] = y - l.origin_y;
        longest = std::max(longest, std::hypot(seen_x[a], seen_y[a]));
    }
    ASSERT_GT(longest, 0.0f);
    for (int32_t k = 0; k < 6; k += 2) {
        EXPECT_NEAR(l.arm_dx[size_t(k)], seen_x[k / 2] * 56 / longest, 0.05f) << k;
        EXPECT_NEAR(l.arm_dy[size_t(k)], seen_y[k / 2] * 56 / longest, 0.05f) << k;
        EXPECT_EQ(l.arm_dx[size_t(k + 1)], -l.arm_dx[size_t(k)]) << k;
        EXPECT_EQ(l.arm_dy[size_t(k + 1)], -l.arm_dy[size_t(k)]) << k;
    }
    // The parameter along the grabbed axis of the point nearest the ray.
    PoseHandles& p = s.handles.pose;
    p.grab_origin = hand;
    for (const float along : {0.05f, -0.12f, 0.3f}) {
        for (int32_t k : {0, 3}) {
            p.grab_axis_handle = k;
            Vec3 at = hand;
            (k / 2 == 0 ? at.x : at.y) += along;
            float x = 0, y = 0, t = 0;
            ASSERT_TRUE(project_to_pixel(camera, w, h, at, x, y));
            ASSERT_TRUE(axis_drag_parameter(s, w, h, x, y, t));
            // Within a pixel's width there (the arm of 0.21 spans over 20).
            EXPECT_NEAR(t, along, 0.01f) << "handle " << k << " at " << along;
        }
    }
    p.grab_axis_handle = -1;
    float t = 7;
    EXPECT_FALSE(axis_drag_parameter(s, w, h, 10, 10, t));
    // A ray along the axis gives no parameter: the axis the view looks
    // down, through the pixel of a point on it.
    const Vec3 view = vec::sub(camera.target, camera.eye);
    const float lv = vec::length(view);
    const Vec3 d = vec::mul(view, 1 / lv);
    int32_t axis = 0;
    for (int32_t a = 1; a < 3; ++a)
        if (std::fabs((&d.x)[a]) > std::fabs((&d.x)[axis])) axis = a;
    if (std::fabs((&d.x)[axis]) > 0.9996f) {
        p.grab_axis_handle = 2 * axis;
        p.grab_origin = camera.target;
        EXPECT_FALSE(axis_drag_parameter(s, w, h, float(w) / 2, float(h) / 2, t));
        EXPECT_EQ(t, 7);
    }
    // The Turn tool shows rings instead; a hand fit none.
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1));
    EXPECT_FALSE(limb_handles(s, w, h).valid);
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase)));
    EXPECT_TRUE(limb_handles(s, w, h).valid);
    s.rig.fitting = true;
    EXPECT_FALSE(limb_drag_possible(s));
    s.rig.fitting = false;
}

// A window as wide as a desktop's, hidden, so that the panel leaves the
// model in the open pane.
struct WideViewer : OwnedViewer {
    WideViewer() : OwnedViewer(make_viewer_window(0, 1280, 800, false)) {}
};

TEST(LimbHandles, DraggingOneThroughTheWindowAsksTheSolveJobAndTheHandFollowsTheAxis) {
    WideViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    // The right hand, on the pane's left, away from the panel.
    ASSERT_TRUE(hold_joint(s, v.w, HandR));
    const auto query = [&] {
        ViewerStateRecord r = blank_state_record();
        EXPECT_EQ(send_viewer_request(v.w, kStateQueryMessage, 0, &r), 1);
        return r;
    };
    namespace f = state_record;
    ViewerStateRecord r = query();
    ASSERT_EQ(state_field<int32_t>(r, f::kPoseMode), 1);
    EXPECT_EQ(state_field<int32_t>(r, f::kSelectedJoint), HandR);
    ASSERT_EQ(state_field<int32_t>(r, f::kJointAxesShown), 1);
    EXPECT_EQ(state_field<int32_t>(r, f::kJointMarkCount), int32_t(s.scene.bones.size()));
    EXPECT_EQ(state_field<int32_t>(r, f::kJointMarkVisible + 4 * Root), 0);
    EXPECT_EQ(state_field<int32_t>(r, f::kJointMarkVisible + 4 * HandR), 1);
    // The +x handle's tip: toward the body, which the arm reaches by bending.
    const float tip_x = state_field<float>(r, f::kJointAxisTipX), tip_y = state_field<float>(r, f::kJointAxisTipY);
    const int32_t x0 = int32_t(std::lround(tip_x)), y0 = int32_t(std::lround(tip_y));
    ASSERT_FALSE(s.display_panel.over_panel(x0, y0, 0));

    // Hovering lights the handle.
    send_move(v.w, 0, x0, y0);
    EXPECT_EQ(s.handles.pose.hovered_limb_handle, 0);
    const Vec3 hand = joint_points(s)[HandR], shoulder = joint_points(s)[UpperArmR];
    commit_history_step(s);  // the baseline
    const size_t steps = s.undo_steps.size();
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
    ASSERT_EQ(s.pane_drag, int32_t(Drag_Pose));
    ASSERT_EQ(s.handles.pose.variant, Pose_Drag_Limb_Axis);
    EXPECT_EQ(s.handles.pose.grab_axis_handle, 0);
    // Along the arm's screen line, 12 pixels further out.
    const float ax = tip_x - state_field<float>(r, f::kJointMarkX + 4 * HandR);
    const float ay = tip_y - state_field<float>(r, f::kJointMarkY + 4 * HandR);
    const float al = std::hypot(ax, ay);
    ASSERT_GT(al, 8);
    const int32_t x1 = x0 + int32_t(std::lround(ax / al * 12)), y1 = y0 + int32_t(std::lround(ay / al * 12));
    send_move(v.w, MK_LBUTTON, x1, y1);
    EXPECT_GE(s.pose_solve.requested, 1u) << "the move asked the solve job";
    EXPECT_LT(vec::length(vec::sub(joint_points(s)[HandR], hand)), 1e-6f) << "the UI thread solved nothing itself";
    EXPECT_EQ(state_field<int32_t>(query(), f::kPoseSolveWaiting), 1);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x1, y1));
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    pump_until([] { return false; }, 100);
    r = query();
    EXPECT_EQ(state_field<int32_t>(r, f::kPoseSolveWaiting), 0);
    EXPECT_GE(state_field<int32_t>(r, f::kPoseSolvesApplied), 1);
    // The hand went along +x by the pointer's parameter and kept its height
    // and depth; the shoulder stayed; the drag is one undo step.
    const Vec3 now = joint_points(s)[HandR];
    EXPECT_GT(now.x, hand.x + 0.02f);
    EXPECT_NEAR(now.y, hand.y, 0.01f);
    EXPECT_NEAR(now.z, hand.z, 0.01f);
    EXPECT_LT(vec::length(vec::sub(joint_points(s)[UpperArmR], shoulder)), 1e-4f);
    EXPECT_EQ(s.undo_steps.size(), steps + 1);
    EXPECT_EQ(pose_clip_keys(s)[LowerArmR].rotation.w, s.handles.pose.edit.pose[LowerArmR].rotation.w)
        << "the solved pose is stored as the pose clip";
    EXPECT_EQ(s.handles.pose.grab_axis_handle, -1);

    // The Turn tool: the rings about the world axes instead of the limb
    // handles, centred on the held joint; the pin is reported too.
    EXPECT_EQ(state_field<int32_t>(r, f::kJointGizmoShown), 0);
    EXPECT_EQ(state_field<int32_t>(r, f::kJointPinned), 0);
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1));
    ASSERT_TRUE(apply_panel_action(s, v.w, 787)) << "Pin joint";
    r = query();
    EXPECT_EQ(state_field<int32_t>(r, f::kJointAxesShown), 0);
    ASSERT_EQ(state_field<int32_t>(r, f::kJointGizmoShown), 1);
    EXPECT_NEAR(state_field<float>(r, f::kJointGizmo), float(state_field<int32_t>(r, f::kJointMarkX + 4 * HandR)), 1);
    EXPECT_NEAR(state_field<float>(r, f::kJointGizmo + 4), float(state_field<int32_t>(r, f::kJointMarkY + 4 * HandR)),
                1);
    EXPECT_EQ(state_field<int32_t>(r, f::kJointPinned), 1);
}

// The held hand's limb handles painted over the pane as joint arrows: each
// arrow's head in its axis's colour, orange where the last solve found the
// limb could not follow.
// With TW_POSE_SHOT naming a file, the painted handles are left there as a
// PNG to look at.
TEST(PosePaint, TheLimbHandlesArePaintedAtTheirEndsInTheirAxesColours) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(hold_joint(s, v.w, Hand));
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t cw = uint32_t(client.right), ch = uint32_t(client.bottom);
    const auto paint = [&] {
        std::vector<uint8_t> pixels(size_t(cw) * ch * 4, 0);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), int32_t(cw), int32_t(ch));
        ui::PaintOutput text;
        paint_pane_handles(s, v.w, canvas, text);
        return pixels;
    };
    // Blue, green, red of the pixel at (x, y).
    const auto bgr = [&](const std::vector<uint8_t>& p, float x, float y) {
        const uint8_t* px = &p[(size_t(std::lround(y)) * cw + size_t(std::lround(x))) * 4];
        return std::array<int, 3>{px[0], px[1], px[2]};
    };
    const LimbHandles l = limb_handles(s, w, h);
    ASSERT_TRUE(l.valid);
    s.limb_out_of_reach = {true, false, false, false, false, false};
    const std::vector<uint8_t> shown = paint();
    for (size_t k = 0; k < 6; ++k) {
        // Inside the head, 4 pixels back from its point.
        const float length = std::hypot(l.arm_dx[k], l.arm_dy[k]);
        if (length < 8) continue;
        const float back = (length - 4) / length;
        const float x = l.origin_x + l.arm_dx[k] * back, y = l.origin_y + l.arm_dy[k] * back;
        if (x < 2 || y < 2 || x >= float(cw) - 2 || y >= float(ch) - 2) continue;
        const std::array<int, 3> c = bgr(shown, x, y);
        const int axis_channel = 2 - int(k / 2);  // x red, y green, z blue
        if (k == 0) {
            EXPECT_GT(c[2], c[0] + 120) << "out of reach: orange";
            EXPECT_GT(c[1], c[0] + 40) << "out of reach: orange";
        } else {
            for (int i = 0; i < 3; ++i)
                if (i != axis_channel) { EXPECT_GT(c[size_t(axis_channel)], c[size_t(i)]) << "arm " << k; }
        }
    }
    if (const char* out = std::getenv("TW_POSE_SHOT")) {
        const std::vector<uint8_t> png = encode_png(shown, int32_t(cw), int32_t(ch), png_alpha_opaque);
        FILE* f = std::fopen(out, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
}

namespace {

// Blue, green, red of the pixel nearest (x, y) of a w-wide picture.
std::array<int, 3> bgr_at(const std::vector<uint8_t>& p, uint32_t w, float x, float y) {
    const uint8_t* px = &p[(size_t(std::lround(y)) * w + size_t(std::lround(x))) * 4];
    return std::array<int, 3>{px[0], px[1], px[2]};
}

// Amber (#E8A33D) or white, at any of the depth fades (30% and up).
int32_t seven_a_char(uint32_t, const char16_t*, size_t length, int32_t, int32_t) { return int32_t(length) * 7; }

bool amber(const std::array<int, 3>& c) { return c[2] > 2 * c[0] + 20 && c[1] > c[0] + 15; }
bool whitish(const std::array<int, 3>& c) { return c[0] > 60 && std::abs(c[0] - c[2]) < 30; }

}  // namespace

// The pose overlays as the window paints them: the held joint an amber dot
// among white ones, a pinned joint's square, the twist tool's ring of 62
// pixels, and the hovered joint's name as a label.
TEST(PosePaint, TheSkeletonIsPaintedWithThePoseOverlays) {
    // Text measured at 7 pixels a character, as a host's measure would.
    ui::set_canvas_text_measure(seven_a_char);
    HiddenViewer v;
    ViewerState& s = v.s;
    show_figure(s, v.w, figure());
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(hold_joint(s, v.w, UpperArm));
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t cw = uint32_t(client.right), ch = uint32_t(client.bottom);
    ui::PaintOutput text;
    const auto paint = [&] {
        std::vector<uint8_t> pixels(size_t(cw) * ch * 4, 0);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), int32_t(cw), int32_t(ch));
        text = {};
        paint_pane_handles(s, v.w, canvas, text);
        return pixels;
    };
    std::vector<uint8_t> shown = paint();
    const JointMark held = s.handles.pose.marks[UpperArm], head = s.handles.pose.marks[Head];
    ASSERT_TRUE(held.shown && head.shown);
    // With the twist tool the held joint carries its rings, not the move
    // tool's arrows: its dot and square are in the clear.
    ASSERT_TRUE(apply_panel_action(s, v.w, int32_t(kPoseToolBase) + 1));
    ASSERT_EQ(s.handles.pose.handle_kind, 1);
    shown = paint();
    const float cx = float(int32_t(held.x)), cy = float(int32_t(held.y));
    // Any amber pixel among these offsets from the held joint (the fans'
    // stems leave from its middle).
    const auto amber_near = [&](const std::vector<uint8_t>& p, std::initializer_list<std::pair<int, int>> offsets) {
        for (const auto& [ox, oy] : offsets)
            if (cx + float(ox) >= 0 && amber(bgr_at(p, cw, cx + float(ox), cy + float(oy)))) return true;
        return false;
    };
    EXPECT_TRUE(amber_near(shown, {{-4, 0}, {4, 0}, {0, -4}, {0, 4}, {-3, -3}, {3, 3}, {-3, 3}, {3, -3}}))
        << "the held joint is not amber";
    EXPECT_TRUE(whitish(bgr_at(shown, cw, head.x, head.y))) << "another joint is not white";
    EXPECT_FALSE(amber(bgr_at(shown, cw, cx + 10, cy + 5))) << "a square before the pin";
    // The ring of 62 pixels round the held joint.
    // Between its ticks (every 30 degrees from the right): at 195 and 255
    // degrees, 62 pixels out.
    EXPECT_TRUE(amber_near(shown, {{-60, -16}, {-59, -16}, {-60, -17}, {-16, -60}, {-16, -59}, {-17, -60}}))
        << "no turn ring 62 pixels out";
    EXPECT_FALSE(amber_near(shown, {{-68, -18}, {-52, -14}})) << "the ring is not 62 pixels out";
    // Pinned: the square's side 10 pixels right of the joint.
    ASSERT_TRUE(apply_panel_action(s, v.w, 787));
    shown = paint();
    EXPECT_TRUE(amber(bgr_at(shown, cw, cx + 10, cy + 5))) << "no pin square";
    // The hovered joint's name, and nothing while none is hovered.
    EXPECT_TRUE(text.runs.empty());
    s.handles.pose.edit.hovered = Head;
    paint();
    const std::wstring name = bone_display_name(s, Head);
    ASSERT_EQ(text.runs.size(), 1u);
    EXPECT_EQ(text.runs[0].text, std::u16string(name.begin(), name.end()));
    EXPECT_GT(text.runs[0].x0, int32_t(head.x)) << "the label stands right of the joint";
    ui::set_canvas_text_measure(nullptr);
}

// The hand card's "Curl" moved while the left hand is held (its index,
// middle and little fingers give the palm): the panel edit
// that follows curls the fingers by the change, stores the pose and keeps
// the slider's value as the one last read; the same value again changes
// nothing.
TEST(PoseCard, TheCurlSliderCurlsTheHeldHandsFingers) {
    HiddenViewer v;
    ViewerState& s = v.s;
    Scene scene = figure();
    for (const auto& [finger, z] : {std::pair{"index", 0.03f}, std::pair{"middle", 0.0f}, std::pair{"pinky", -0.03f}}) {
        const std::string stem = finger;
        int32_t parent = Hand;
        for (const char* joint : {"_01_l", "_02_l", "_03_l"}) {
            scene.bones.push_back(bone((stem + joint).c_str(), parent, parent == Hand ? Vec3{0.1f, 0, z} : Vec3{0.03f, 0, 0}));
            parent = int32_t(scene.bones.size()) - 1;
        }
    }
    for (AnimClip& clip : scene.clips) {
        std::vector<BonePose> poses;
        for (uint32_t f = 0; f < clip.frame_count; ++f)
            for (const Bone& b : scene.bones) poses.push_back(b.rest);
        clip.poses = SharedVec<BonePose>(std::move(poses));
        clip.bone_count = uint32_t(scene.bones.size());
    }
    show_figure(s, v.w, std::move(scene));
    ASSERT_TRUE(open_pose_card(s, v.w));
    ASSERT_TRUE(hold_joint(s, v.w, Hand));
    ui::Slider* curl = s.display_panel.rc.curl;
    ASSERT_TRUE(curl && curl->visible) << "the hand card is not shown for the held hand";
    const int32_t index_02 = s.scene.find_bone("index_02_l");
    ASSERT_GE(index_02, 0);
    const Vec4 before = s.handles.pose.edit.pose[size_t(index_02)].rotation;
    const float start = curl->value;
    curl->value = std::min(1.0f, start + 0.5f);
    on_panel_edit(s, v.w);
    const Vec4 curled = s.handles.pose.edit.pose[size_t(index_02)].rotation;
    const float turned = 2 * std::acos(std::min(1.0f, std::fabs(before.x * curled.x + before.y * curled.y +
                                                                  before.z * curled.z + before.w * curled.w)));
    EXPECT_GT(turned, 0.05f) << "the finger did not curl";
    EXPECT_FLOAT_EQ(s.hand_card.curl, curl->value);
    EXPECT_EQ(pose_clip_keys(s)[size_t(index_02)].rotation.w, curled.w) << "the curled pose is stored";
    on_panel_edit(s, v.w);
    EXPECT_EQ(s.handles.pose.edit.pose[size_t(index_02)].rotation.w, curled.w) << "an unmoved slider curls nothing";
}
