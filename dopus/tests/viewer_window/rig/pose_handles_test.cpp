// Posing in the pane on a small skeleton (a pelvis and a bent left arm):
// the limb ring of the arm's middle and end joints, the joint marks and the
// twist ring under the pointer, the ring turn's best angle, the target drag
// (the pelvis moved straight to the point, the hand's chain solved toward
// it on the solve job), a rig joint moved with and without the joints below it, the twist,
// the key a solve is asked under, and a whole press-drag-release.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/pose.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/handle_paint.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr uint32_t kW = 400, kH = 300;

Bone bone(const char* name, int32_t parent, Vec3 t) {
    Bone b;
    b.name = name;
    b.parent = parent;
    b.rest.translation = t;
    return b;
}

// Pelvis 0 at the origin; upperarm_l 1 at (0.5, 1, 0), lowerarm_l 2 at
// (1, 1 + bend, 0), hand_l 3 at (1.5, 1, 0); with a finger 4 past the hand.
void show_arm(ViewerState& s, float bend = 0.3f) {
    Scene scene = box_mesh({-2, -1, -1}, {2, 2, 1});
    scene.bones = {bone("pelvis", -1, {0, 0, 0}), bone("upperarm_l", 0, {0.5f, 1, 0}),
                   bone("lowerarm_l", 1, {0.5f, bend, 0}), bone("hand_l", 2, {0.5f, -bend, 0}),
                   bone("index_01_l", 3, {0.2f, 0, 0})};
    show_model(s, std::move(scene));
    s.handles.pose.pose_mode = true;
}

float dist(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

Vec3 joint(const ViewerState& s, int32_t j) { return joint_points(s)[size_t(j)]; }

void pixel_of(const ViewerState& s, const Vec3& p, float& x, float& y) {
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, kW, kH), kW, kH, p, x, y));
}

}  // namespace

TEST(LimbRing, OnlyTheBentLimbsMiddleAndEndHaveOne) {
    struct Case {
        const char* what;
        float bend;
        int32_t selected;
        bool ring;
    } cases[] = {
        {"the middle joint", 0.3f, 2, true},  {"the end joint", 0.3f, 3, true},
        {"the upper joint", 0.3f, 1, false},  {"a joint of no limb", 0.3f, 0, false},
        {"a straight arm", 0, 2, false},      {"bent by 2% of the upper length", 0.01f, 2, false},
        {"none selected", 0.3f, -1, false},
    };
    for (const Case& c : cases) {
        HiddenViewer v;
        ViewerState& s = v.s;
        show_arm(s, c.bend);
        s.handles.selected_bone = c.selected;
        LimbRing ring;
        ASSERT_EQ(limb_ring(s, ring), c.ring) << c.what;
        if (!c.ring) continue;
        // The middle projected on the line from shoulder to hand, and the
        // knob 0.6 upper lengths past the elbow away from that line.
        EXPECT_NEAR(ring.centre.x, 1, 1e-5f) << c.what;
        EXPECT_NEAR(ring.centre.y, 1, 1e-5f);
        const float upper = std::hypot(0.5f, c.bend);
        EXPECT_NEAR(ring.knob.y, 1 + c.bend + 0.6f * upper, 1e-5f);
        EXPECT_EQ(ring.joints[0], 1);
        EXPECT_EQ(ring.joints[2], 3);
    }
}

TEST(JointMarks, PickNearestWithinFifteenPixelsPreferringTheSelectedKnob) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    relayout_joint_marks(s, s.handles.pose, kW, kH);
    ASSERT_EQ(s.handles.pose.marks.size(), 5u);
    const JointMark hand = s.handles.pose.marks[3], finger = s.handles.pose.marks[4];
    ASSERT_TRUE(hand.shown && finger.shown);
    EXPECT_EQ(joint_mark_at(s, hand.x, hand.y), 3);
    EXPECT_EQ(joint_mark_at(s, hand.x, hand.y + 14.9f), 3);
    EXPECT_EQ(joint_mark_at(s, hand.x, hand.y - 15.5f), -1);
    // The finger's mark lies a few pixels from the hand's: the nearer wins,
    // but a point within 3 pixels of the selected joint's knob is its.
    const float mx = (hand.x * 2 + finger.x) / 3, my = (hand.y * 2 + finger.y) / 3;
    EXPECT_EQ(joint_mark_at(s, mx, my), 3);
    s.handles.selected_bone = 4;
    relayout_joint_marks(s, s.handles.pose, kW, kH);
    if (std::hypot(mx - finger.x, my - finger.y) <= 3) { EXPECT_EQ(joint_mark_at(s, mx, my), 4); }
    // Not shown outside pose mode or in the manual rig.
    s.handles.manual_rig = true;
    EXPECT_EQ(joint_mark_at(s, hand.x, hand.y), -1);
    s.handles.manual_rig = false;
    s.handles.pose.pose_mode = false;
    EXPECT_EQ(joint_mark_at(s, hand.x, hand.y), -1);
    s.scene_state.pane_mode = 2;  // the pane's pose mode shows them too
    EXPECT_EQ(joint_mark_at(s, hand.x, hand.y), 3);
    s.scene_state.pane_mode = 0;
    // The twist ring: 62 +- 9 pixels round the selected joint, with the
    // twist handle kind only.
    s.handles.pose.pose_mode = true;
    s.handles.selected_bone = 3;
    relayout_joint_marks(s, s.handles.pose, kW, kH);
    s.handles.pose.handle_kind = 1;
    EXPECT_TRUE(on_twist_ring(s, hand.x + 62, hand.y));
    EXPECT_TRUE(on_twist_ring(s, hand.x, hand.y - 70.5f));
    EXPECT_FALSE(on_twist_ring(s, hand.x + 50, hand.y));
    s.handles.pose.handle_kind = 0;
    EXPECT_FALSE(on_twist_ring(s, hand.x + 62, hand.y));
}

TEST(JointRingDrag, TurnsTheElbowAboutTheShoulderToHandLine) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    s.handles.selected_bone = 2;
    LimbRing ring;
    ASSERT_TRUE(limb_ring(s, ring));
    float kx, ky;
    pixel_of(s, ring.knob, kx, ky);
    EXPECT_FALSE(drag_joint_ring_in(s, {kW, kH, kx, ky}, false)) << "the knob itself: no turn";
    // A pointer at the ring's point 60 degrees round: the elbow swings
    // about the shoulder-hand line, the shoulder and hand stay.
    const Vec3 u{0, 1, 0}, n = ring.axis;
    const Vec3 vdir{n.y * u.z - n.z * u.y, n.z * u.x - n.x * u.z, n.x * u.y - n.y * u.x};
    const float e = dist(ring.knob, ring.centre), t = 1.0472f;
    const Vec3 at{ring.centre.x + e * (vdir.x * std::sin(t) + u.x * std::cos(t)),
                  ring.centre.y + e * (vdir.y * std::sin(t) + u.y * std::cos(t)),
                  ring.centre.z + e * (vdir.z * std::sin(t) + u.z * std::cos(t))};
    float px, py;
    pixel_of(s, at, px, py);
    const Vec3 elbow = joint(s, 2), hand = joint(s, 3), shoulder = joint(s, 1);
    ASSERT_TRUE(drag_joint_ring_in(s, {kW, kH, px, py}, false));
    EXPECT_LT(dist(joint(s, 1), shoulder), 1e-4f);
    EXPECT_LT(dist(joint(s, 3), hand), 1e-3f);
    EXPECT_GT(dist(joint(s, 2), elbow), 0.05f) << "the elbow swung";
    EXPECT_NEAR(dist(joint(s, 2), ring.centre), dist(elbow, ring.centre), 1e-3f) << "on its circle";
    LimbRing after;
    ASSERT_TRUE(limb_ring(s, after));
    float ax, ay;
    pixel_of(s, after.knob, ax, ay);
    EXPECT_LT(std::hypot(ax - px, ay - py), std::hypot(kx - px, ky - py)) << "the knob came toward the pointer";
}

TEST(IkTargetDrag, ThePelvisMovesStraightAndTheHandsChainIsSolvedOnTheJob) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    // The pelvis goes straight to the point on the view plane under the
    // pointer, and no solve is asked.
    s.handles.selected_bone = 0;
    s.handles.pose.plane_point = joint(s, 0);
    float px, py;
    pixel_of(s, joint(s, 0), px, py);
    ASSERT_TRUE(drag_ik_target_in(s, v.w, {kW, kH, px + 30, py}, false));
    EXPECT_EQ(s.pose_solve.requested, 0u);
    float nx, ny;
    pixel_of(s, joint(s, 0), nx, ny);
    EXPECT_NEAR(nx, px + 30, 0.5f);
    EXPECT_NEAR(ny, py, 0.5f);
    // The hand's chain is asked toward a point within reach; the UI thread
    // solves nothing itself, and the answer bends the arm when it lands.
    s.handles.pose.edit.clear();
    s.handles.selected_bone = 3;
    const Vec3 hand = joint(s, 3);
    s.handles.pose.plane_point = hand;
    pixel_of(s, hand, px, py);
    const Vec3 shoulder = joint(s, 1);
    ASSERT_TRUE(drag_ik_target_in(s, v.w, {kW, kH, px - 25, py - 10}, false));
    EXPECT_EQ(s.pose_solve.requested, 1u);
    EXPECT_LT(dist(joint(s, 3), hand), 1e-6f) << "nothing solved on the UI thread";
    Vec3 target;
    ASSERT_TRUE(ik_target_point(s, kW, kH, px - 25, py - 10, target));
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    EXPECT_LT(dist(joint(s, 3), target), dist(hand, target) * 0.5f) << "the hand came toward the point";
    EXPECT_LT(dist(joint(s, 1), shoulder), 1e-4f) << "the chain's top stays";
    // The same target is asked again once the pose moved, but not twice from
    // the same pose; another target is.
    EXPECT_TRUE(drag_ik_target_in(s, v.w, {kW, kH, px - 25, py - 10}, false));
    EXPECT_FALSE(drag_ik_target_in(s, v.w, {kW, kH, px - 25, py - 10}, false));
    EXPECT_TRUE(drag_ik_target_in(s, v.w, {kW, kH, px - 20, py - 10}, false));
    EXPECT_EQ(s.pose_solve.requested, 3u);
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    // No bone selected: nothing.
    s.handles.selected_bone = -1;
    EXPECT_FALSE(drag_ik_target_in(s, v.w, {kW, kH, px, py}, false));
}

TEST(PoseKey, ChangesWithTheJointTheSceneTheMarkAndTheCounter) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    s.handles.selected_bone = 2;
    const uint64_t k = pose_key(s);
    EXPECT_EQ(pose_key(s), k);
    s.handles.selected_bone = 3;
    EXPECT_NE(pose_key(s), k);
    s.handles.selected_bone = 2;
    ++s.scene.revision;
    EXPECT_NE(pose_key(s), k);
    --s.scene.revision;
    s.handles.pose.edit.changed = 1;
    EXPECT_EQ(pose_key(s), k ^ (uint64_t(1) << 63));
    s.handles.pose.edit.changed = 0;
    ++s.handles.pose.counter;
    EXPECT_NE(pose_key(s), k);
    EXPECT_FALSE(joint_selected(s)) << "chosen, but not flagged";
    s.handles.pose.chosen_flag = true;
    EXPECT_TRUE(joint_selected(s));
}

TEST(RigJointDrag, TheJointsBelowFollowOrKeepTheirPlaces) {
    for (bool follow : {true, false}) {
        HiddenViewer v;
        ViewerState& s = v.s;
        show_arm(s);
        const Vec3 elbow = joint(s, 2), hand = joint(s, 3);
        float px, py;
        pixel_of(s, elbow, px, py);
        ASSERT_TRUE(drag_rig_joint_in(s, {kW, kH, px + 20, py}, 2, follow));
        float nx, ny;
        pixel_of(s, joint(s, 2), nx, ny);
        EXPECT_NEAR(nx, px + 20, 0.5f);
        const Vec3 moved{joint(s, 2).x - elbow.x, joint(s, 2).y - elbow.y, joint(s, 2).z - elbow.z};
        if (follow)
            EXPECT_LT(dist(joint(s, 3), Vec3{hand.x + moved.x, hand.y + moved.y, hand.z + moved.z}), 1e-4f);
        else
            EXPECT_LT(dist(joint(s, 3), hand), 1e-4f);
        EXPECT_FALSE(drag_rig_joint_in(s, {kW, kH, px, py}, 9, follow)) << "no such joint";
        EXPECT_FALSE(drag_rig_joint_in(s, {0, kH, px, py}, 2, follow)) << "no pane";
    }
}

TEST(TwistDrag, TurnsByTheWrappedChangeOfThePointersAngle) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    s.handles.selected_bone = 2;
    relayout_joint_marks(s, s.handles.pose, kW, kH);
    const JointMark m = s.handles.pose.marks[2];
    // From just below the -x axis to just above it: a small turn, not
    // nearly a whole one.
    s.handles.pose.twist_angle = std::atan2(-1.0f, -62.0f);
    const Vec3 hand = joint(s, 3);
    ASSERT_TRUE(twist_joint_on_ring_in(s.scene, held_joint_drag(s, {kW, kH, m.x - 62, m.y + 1}), s.handles.pose, true));
    EXPECT_NEAR(s.handles.pose.twist_angle, std::atan2(1.0f, -62.0f), 1e-6f);
    const float moved = dist(joint(s, 3), hand), reach = dist(hand, joint(s, 2));
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, reach * 0.1f) << "the turn was the small way round";
    // Without a shown mark nothing turns.
    s.handles.pose.marks.clear();
    EXPECT_FALSE(twist_joint_on_ring_in(s.scene, held_joint_drag(s, {kW, kH, m.x, m.y - 62}), s.handles.pose, true));
}

TEST(PoseDrag, APressOnAMarkSelectsTheJointAndTheDragPullsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    relayout_joint_marks(s, s.handles.pose, w, h);
    const JointMark hand = s.handles.pose.marks[3];
    const int x = int(std::lround(hand.x)), y = int(std::lround(hand.y));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    ASSERT_EQ(s.pane_drag, Drag_Pose);
    EXPECT_EQ(s.handles.selected_bone, 3);
    EXPECT_TRUE(joint_selected(s));
    const Vec3 before = joint(s, 3);
    const OrbitPose orbit = s.view_cameras.orbit_target;
    send_move(v.w, MK_LBUTTON, x - 20, y - 10);
    // The solve job's answer moves the hand.
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    EXPECT_GT(s.pose_solve.requested, 0u);
    EXPECT_GT(dist(joint(s, 3), before), 1e-3f) << "the hand followed the pointer";
    EXPECT_EQ(s.view_cameras.orbit_target.yaw, orbit.yaw) << "the camera stayed";
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x - 20, y - 10));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_EQ(s.handles.pose.dragged, -1);
    EXPECT_EQ(s.handles.pose.edit.changed, 0) << "the pose was committed";
    // A press on empty pane away from every mark turns the orbit.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
    EXPECT_EQ(s.pane_drag, Drag_Orbit);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(5, 5));
}

TEST(PoseDrag, AWholeDragIsOneUndoStepAndAPressAloneIsNone) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    RECT client;
    GetClientRect(v.w, &client);
    relayout_joint_marks(s, s.handles.pose, uint32_t(client.right), uint32_t(client.bottom));
    const JointMark hand = s.handles.pose.marks[3];
    const int x = int(std::lround(hand.x)), y = int(std::lround(hand.y));
    const Vec3 rest = joint(s, 3);
    commit_history_step(s);  // the baseline
    const size_t steps = s.undo_steps.size();
    // A press and release on the mark selects the joint and changes nothing.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x, y));
    EXPECT_EQ(s.undo_steps.size(), steps);
    // A drag of several moves is one step.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    for (int k = 1; k <= 4; ++k) send_move(v.w, MK_LBUTTON, x - 5 * k, y - 3 * k);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x - 20, y - 12));
    // The step waits for the newest answer, which may land after the release.
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    ASSERT_EQ(s.undo_steps.size(), steps + 1);
    const Vec3 posed = joint(s, 3);
    ASSERT_GT(dist(posed, rest), 1e-3f);
    SendMessageW(v.w, WM_KEYDOWN, 'Z', 0);  // without Ctrl: no undo
    EXPECT_LT(dist(joint(s, 3), posed), 1e-6f);
    ASSERT_TRUE(undo_step(s, v.w));
    EXPECT_LT(dist(joint(s, 3), rest), 1e-5f) << "the rest pose is back";
    ASSERT_TRUE(redo_step(s, v.w));
    EXPECT_LT(dist(joint(s, 3), posed), 1e-5f) << "the drag's pose is back";
}

TEST(PosePaint, JointsAndTheLimbKnobArePaintedWhereTheyArePicked) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    s.handles.selected_bone = 2;
    const auto paint = [&] {
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), int32_t(w), int32_t(h));
        ui::PaintOutput text;
        paint_pane_handles(s, v.w, canvas, text);
        return pixels;
    };
    const auto lit = [&](const std::vector<uint8_t>& p, float x, float y) {
        const uint8_t* px = &p[(size_t(std::lround(y)) * w + size_t(std::lround(x))) * 4];
        return px[0] + px[1] + px[2] > 150;
    };
    float jx, jy;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, joint(s, 3), jx, jy));
    std::array<float, 4> ring{};
    ASSERT_TRUE(limb_ring_screen(s, w, h, ring));
    const std::vector<uint8_t> shown = paint();
    EXPECT_TRUE(lit(shown, jx, jy)) << "the hand's mark";
    EXPECT_TRUE(lit(shown, ring[0] + 6, ring[1])) << "the knob's circle";
    s.handles.pose.pose_mode = false;
    const std::vector<uint8_t> hidden = paint();
    EXPECT_FALSE(lit(hidden, jx, jy)) << "not shown outside pose mode";
}

TEST(PoseHover, TheMarkUnderThePointerIsFoundWhereTheTurnedViewNowShowsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_arm(s);
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    relayout_joint_marks(s, s.handles.pose, w, h);
    // The view turns after the marks were laid out (an orbit, a glide).
    s.view_cameras.orbit_shown.yaw += 0.6f;
    s.view_cameras.orbit_target = s.view_cameras.orbit_shown;
    float x, y;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, joint(s, 3), x, y));
    const JointMark stale = s.handles.pose.marks[3];
    ASSERT_GT(std::hypot(stale.x - x, stale.y - y), 20) << "the turn moved the hand on screen";
    send_move(v.w, 0, int(std::lround(x)), int(std::lround(y)));
    EXPECT_EQ(s.handles.pose.edit.hovered, 3);
    // Leaving the window lights nothing.
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(s.handles.pose.edit.hovered, -1);
}
