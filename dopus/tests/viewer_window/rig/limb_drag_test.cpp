// Dragging a held elbow of draco's CesiumMan by its upward limb handle with
// the mouse: the arm bends at the shoulder, which stays where it is; the
// bones above the arm (the collar, the spine) keep their turn.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/support/card_controls.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

float distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

TEST(LimbDrag, AnElbowDraggedWithTheMouseTurnsTheArmAndLeavesTheShoulderInPlace) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = window_showing(model, 90000, 1200, 700);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(apply_panel_action(s, w, 423));
    ASSERT_TRUE(s.pose_session.active);
    ASSERT_TRUE(settled_frame_after(s, nullptr)) << "the card says: " << s.pane_frame.helper_text;

    // Each call starts from a blank record and has the window fill it, so the fields read from it
    // are those at the moment of the call, not from an earlier press.
    const auto query = [&] {
        ViewerStateRecord r = blank_state_record();
        EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
        return r;
    };
    namespace f = state_record;
    // An elbow pressed on its mark whose upward handle lies in the open pane.
    std::array<int32_t, 3> arm{-1, -1, -1};
    int32_t x0 = 0, y0 = 0;
    // Tries the first two limbs in turn. Each `continue` gives up on one arm and goes to the next;
    // the loop ends early once `arm` is set.
    for (size_t limb = 0; limb < 2 && arm[1] < 0; ++limb) {
        const std::array<int32_t, 3> bones = skeleton_facts(s).limbs[limb];
        // A limb can lack its middle bone (-1), and the marks can be fewer than the bones, so both
        // ends are checked before the index is used.
        if (bones[1] < 0 || size_t(bones[1]) >= s.handles.pose.marks.size()) continue;
        const JointMark& m = s.handles.pose.marks[size_t(bones[1])];
        if (!m.shown) continue;
        const int32_t mx = int32_t(std::lround(m.x)), my = int32_t(std::lround(m.y));
        if (s.display_panel.over_panel(mx, my, 0)) continue;  // the card lies over it
        // Press and release on the same pixel select the joint without dragging it, so the pose is
        // still unchanged when the handles are read.
        SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(mx, my));
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(mx, my));
        SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(mx, my));
        // Another mark may take the press where two lie close together; the handles would then
        // belong to a different joint.
        if (s.handles.selected_bone != bones[1]) continue;
        const ViewerStateRecord r = query();
        if (state_field<int32_t>(r, f::kJointAxesShown) != 1) continue;
        // The tip is rounded to whole pixels because mouse messages carry integer coordinates.
        // This point is where the drag starts below.
        x0 = int32_t(std::lround(state_field<float>(r, f::kJointAxisTipX + 8)));
        y0 = int32_t(std::lround(state_field<float>(r, f::kJointAxisTipY + 8)));
        // `arm` is set nowhere else, so a non-negative `arm[1]` also means that x0 and y0 hold a
        // handle tip the card does not cover.
        if (!s.display_panel.over_panel(x0, y0, 0)) arm = bones;
    }
    ASSERT_GE(arm[1], 0) << "an elbow of CesiumMan pressed on its mark, with its handles in the pane";
    const int32_t upper = arm[0], elbow = arm[1];
    const int32_t collar = s.scene.bones[size_t(upper)].parent;
    ASSERT_GE(collar, 0) << "the upper arm hangs from a bone of the body";

    // Both are copies taken before the drag, which edits the pose in place.
    const std::vector<Vec3> before = joint_points(s);
    const std::vector<BonePose> posed_before = s.handles.pose.edit.pose;
    SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(x0, y0));
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
    // Makes sure the press took the limb handle; a press on the joint's own mark would start
    // another kind of drag.
    ASSERT_EQ(s.handles.pose.variant, Pose_Drag_Limb_Axis);
    // Client y grows downward, so subtracting moves the pointer up: y0 - 5, y0 - 10 and so on to
    // y0 - 25, where the button is released.
    for (int32_t k = 1; k <= 5; ++k) SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0, y0 - 5 * k));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x0, y0 - 25));
    // The solve may lag behind the mouse. Joints read before the applied count reaches the
    // requested one could show a pose from partway through the drag.
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    const std::vector<Vec3> after = joint_points(s);
    ASSERT_EQ(after.size(), before.size());

    const bool z_up = s.scene.z_up != 0;
    EXPECT_GT(z_up ? after[size_t(elbow)].z - before[size_t(elbow)].z : after[size_t(elbow)].y - before[size_t(elbow)].y,
              0.0f)
        << "the elbow went up";
    // The tolerances scale with the upper arm, so they hold in any model unit: an arm 0.3 long
    // allows an error of 0.0003.
    const float size = distance(before[size_t(upper)], before[size_t(elbow)]);
    EXPECT_LT(distance(after[size_t(upper)], before[size_t(upper)]), 1e-3f * size) << "the shoulder stays in place";
    EXPECT_NEAR(distance(after[size_t(upper)], after[size_t(elbow)]), size, 1e-3f * size)
        << "the upper arm keeps its length";
    // Only the arm from the shoulder down turned: the collar and every bone
    // above it keep their turn.
    const std::vector<BonePose>& posed = s.handles.pose.edit.pose;
    ASSERT_EQ(posed.size(), posed_before.size());
    // Climbs from the collar by parent index and ends after the root, whose parent is negative.
    for (int32_t b = collar; b >= 0; b = s.scene.bones[size_t(b)].parent) {
        const Vec4 p = posed[size_t(b)].rotation, q = posed_before[size_t(b)].rotation;
        // The dot product of two unit quaternions is the cosine of half the angle between them,
        // and q and -q are the same turn, hence the absolute value. A tolerance of 1e-6 lets
        // through about 0.16 degrees.
        EXPECT_NEAR(std::fabs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w), 1.0f, 1e-6f)
            << "bone " << b << " above the arm turned";
    }
    DestroyWindow(w);
}

}  // namespace
#endif
