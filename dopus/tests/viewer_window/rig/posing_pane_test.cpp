// Posing draco's CesiumMan from the pose card with the real render helper:
// the pane draws the edited pose (a turned joint, a body preset, the pose
// cleared again, a hand dragged by its limb handle), each change a picture
// of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/panels/ids/pose_ids.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/ui/canvas.h"
#include "tarnwick/viewer/state_record.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/handle_paint.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/card_controls.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

using Frame = std::shared_ptr<const std::vector<uint8_t>>;

TEST(PosingPane, CesiumManDrawsItsEditedPose) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = window_showing(model, 90000);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(has_skin(s));
    const Frame opened = settled_frame_after(s, nullptr);
    ASSERT_TRUE(opened) << "the card says: " << s.pane_frame.helper_text;

    ASSERT_TRUE(apply_panel_action(s, w, 423));
    ASSERT_TRUE(s.pose_session.active);
    ASSERT_TRUE(pose_clip_shown(s));
    const Frame posing = settled_frame_after(s, opened);
    ASSERT_TRUE(posing);

    // The joint with the most below it (the spine's start) turned a quarter.
    ASSERT_GE(turn_joint_below_top(s, w), 0) << "CesiumMan's skeleton has a shown joint under its top one";
    const Frame bent = settled_frame_after(s, posing);
    ASSERT_TRUE(bent);
    EXPECT_TRUE(*bent != *posing) << "the turned joint shows in the pane";

    // "Clear pose" puts the rest pose back: a picture of its own again.
    ASSERT_TRUE(apply_panel_action(s, w, 427));
    const Frame cleared = settled_frame_after(s, bent);
    ASSERT_TRUE(cleared);
    EXPECT_TRUE(*cleared != *bent) << "the rest pose shows again";

    // "T": the arms out to the sides.
    ASSERT_TRUE(apply_panel_action(s, w, 796)) << "CesiumMan's body is found for the preset";
    const Frame t_pose = settled_frame_after(s, cleared);
    ASSERT_TRUE(t_pose);
    EXPECT_TRUE(*t_pose != *cleared) << "the T pose shows";
    DestroyWindow(w);
}

// Dragging CesiumMan's hand by a limb handle with the mouse: the press, the
// moves and the release go through the window; the solve job's answer
// poses the arm and the pane draws it. With TW_POSE_SHOT naming a file the
// pane's last frame, with the handles painted over it, is left there.
TEST(PosingPane, ALimbHandleDraggedWithTheMouseMovesCesiumMansHand) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = make_viewer_window(0, 720, 450);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !s.file_path.empty(); }, 90000));
    ASSERT_TRUE(apply_panel_action(s, w, 423));
    ASSERT_TRUE(s.pose_session.active);
    const Frame posing = settled_frame_after(s, nullptr);
    ASSERT_TRUE(posing) << "the card says: " << s.pane_frame.helper_text;

    // A hand whose upward handle lies in the open pane.
    const auto query = [&] {
        ViewerStateRecord r = blank_state_record();
        EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
        return r;
    };
    namespace f = state_record;
    int32_t hand = -1, x0 = 0, y0 = 0;
    ViewerStateRecord r{};
    for (size_t limb = 0; limb < 2 && hand < 0; ++limb) {
        const int32_t b = skeleton_facts(s).limbs[limb][2];
        if (b < 0 || !hold_joint(s, w, b)) continue;
        r = query();
        if (state_field<int32_t>(r, f::kJointAxesShown) != 1) continue;
        x0 = int32_t(std::lround(state_field<float>(r, f::kJointAxisTipX + 8)));
        y0 = int32_t(std::lround(state_field<float>(r, f::kJointAxisTipY + 8)));
        if (!s.display_panel.over_panel(x0, y0, 0)) hand = b;
    }
    ASSERT_GE(hand, 0) << "a hand of CesiumMan with its handles in the pane";
    // The handles come in opposite pairs about the hand, the longest 56 px
    // whatever the model's size on screen.
    float longest = 0;
    for (uint32_t k = 0; k < 6; k += 2) {
        const float dx = state_field<float>(r, f::kJointAxisTipX + 4 * k) -
                         state_field<float>(r, f::kJointAxisTipX + 4 * (k + 1));
        const float dy = state_field<float>(r, f::kJointAxisTipY + 4 * k) -
                         state_field<float>(r, f::kJointAxisTipY + 4 * (k + 1));
        longest = std::max(longest, std::hypot(dx, dy) / 2);
    }
    EXPECT_NEAR(longest, 56.0f, 0.5f);
    const Vec3 before = joint_points(s)[size_t(hand)];
    // The card names the hand's reach: how far it stands from the top of its
    // chain, of the most the chain stretches.
    const auto reach_of = [&](float& distance, float& reach) {
        const std::u16string& line = s.display_panel.rc.reach_line->text;
        const std::string text(line.begin(), line.end());
        return std::sscanf(text.c_str(), "%f m of %f m reach", &distance, &reach) == 2;
    };
    float distance0 = 0, reach0 = 0;
    ASSERT_TRUE(reach_of(distance0, reach0));
    EXPECT_GT(distance0, 0.0f);
    EXPECT_LE(distance0, reach0 + 0.005f);
    SendMessageW(w, WM_MOUSEMOVE, 0, MAKELPARAM(x0, y0));
    EXPECT_EQ(s.handles.pose.hovered_limb_handle, 2) << "the upward handle lights";
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x0, y0));
    ASSERT_EQ(s.handles.pose.variant, Pose_Drag_Limb_Axis);
    for (int32_t k = 1; k <= 4; ++k) SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x0, y0 - 4 * k));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x0, y0 - 16));
    ASSERT_TRUE(pump_until([&] { return s.pose_solve.applied == s.pose_solve.requested; }, 20000));
    const Vec3 after = joint_points(s)[size_t(hand)];
    const bool z_up = s.scene.z_up != 0;
    EXPECT_GT(z_up ? after.z - before.z : after.y - before.y, 0.0f) << "the hand went up";
    float distance1 = 0, reach1 = 0;
    ASSERT_TRUE(reach_of(distance1, reach1));
    EXPECT_NEAR(reach1, reach0, 0.005f) << "the arm's bones keep their lengths";
    EXPECT_NE(distance1, distance0) << "the line follows the moved hand";
    EXPECT_LE(distance1, reach1 + 0.005f);
    // Holding a joint only paints over the picture; the moved arm is a new one.
    const Frame dragged = settled_frame_after(s, posing);
    ASSERT_TRUE(dragged);
    EXPECT_TRUE(*dragged != *posing) << "the pane draws the moved arm";
    // Two joints whose marks lie 8 to 14 px apart: presses between them
    // step from one to the other and back (a third mark as near joins in).
    const std::vector<JointMark>& marks = s.handles.pose.marks;
    int32_t px = -1, py = -1;
    for (size_t a = 0; a < marks.size() && px < 0; ++a)
        for (size_t b = a + 1; b < marks.size() && px < 0; ++b) {
            const float d = std::hypot(marks[a].x - marks[b].x, marks[a].y - marks[b].y);
            if (!marks[a].shown || !marks[b].shown || d < 8 || d > 14) continue;
            px = int32_t(std::lround((marks[a].x + marks[b].x) / 2));
            py = int32_t(std::lround((marks[a].y + marks[b].y) / 2));
        }
    if (px >= 0 && !s.display_panel.over_panel(px, py, 0)) {
        std::vector<int32_t> picked;
        for (int32_t k = 0; k < 9; ++k) {
            SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(px, py));
            SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(px, py));
            picked.push_back(s.handles.selected_bone);
        }
        EXPECT_NE(picked[1], picked[0]) << "a second press picks the other joint";
        EXPECT_NE(std::find(picked.begin() + 1, picked.end(), picked[0]), picked.end()) << "and comes back";
    }
    if (const char* out = std::getenv("TW_POSE_SHOT")) {
        std::vector<uint8_t> pixels = *dragged;
        if (pixels.size() == size_t(s.frame_width) * size_t(s.frame_height) * 4) {
            tarnwick::ui::Canvas canvas = tarnwick::ui::Canvas::over(pixels.data(), s.frame_width, s.frame_height);
            tarnwick::ui::PaintOutput text;
            paint_pane_handles(s, w, canvas, text);
            const std::vector<uint8_t> png = encode_png(pixels, s.frame_width, s.frame_height, png_alpha_opaque);
            if (FILE* file = std::fopen(out, "wb")) {
                std::fwrite(png.data(), 1, png.size(), file);
                std::fclose(file);
            }
        }
    }
    DestroyWindow(w);
}

// The held joint's angles as the pose card shows them: typing a new X angle
// into its field and pressing Enter turns the joint to it (the state record
// reads the joint's Euler angles back), "Undo" turns it back, and the
// middle button held over the Y field and moved right turns the joint about
// Y by the field's step a pixel.
TEST(PosingPane, AnglesTypedIntoThePoseCardTurnTheHeldJoint) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = make_viewer_window(0, 900, 700);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }));
    ASSERT_TRUE(open_file(s, w, model.c_str(), OpenOptions{}));
    ASSERT_TRUE(pump_until([&] { return !s.pending_open && s.content_kind == ContentKind::model && !s.file_path.empty(); }, 90000));
    ASSERT_TRUE(apply_panel_action(s, w, pose_ids::kCard));
    ASSERT_TRUE(s.pose_session.active);
    const std::vector<bool> mask = shown_joint_mask(s);
    int32_t top = -1;
    for (size_t b = 0; b < mask.size() && top < 0; ++b)
        if (mask[b] && shown_parent_joint(s, mask, int32_t(b)) < 0) top = int32_t(b);
    const int32_t joint = main_child_joint(s, mask, top);
    ASSERT_GE(joint, 0);
    ASSERT_TRUE(hold_joint(s, w, joint));
    const auto euler = [&] {
        ViewerStateRecord r = blank_state_record();
        EXPECT_EQ(send_viewer_request(w, kStateQueryMessage, 0, &r), 1);
        namespace f = state_record;
        return Vec3{state_field<float>(r, f::kSelectedJointEuler), state_field<float>(r, f::kSelectedJointEuler + 4),
                    state_field<float>(r, f::kSelectedJointEuler + 8)};
    };
    const Vec3 before = euler();
    DisplayPanel& p = s.display_panel;
    const ::tarnwick::ui::Rect x_field = card_control_rect(w, p, pose_ids::kAngleBase);
    const ::tarnwick::ui::Rect y_field = card_control_rect(w, p, pose_ids::kAngleBase + 1);
    ASSERT_FALSE(x_field.empty() || y_field.empty()) << "the angle fields are not laid out enabled";

    // A click in the X field, its text rubbed out, a new angle and Enter.
    const float wanted = std::round(before.x) + 20.0f;
    const int32_t cx = (x_field.x0 + x_field.x1) / 2, cy = (x_field.y0 + x_field.y1) / 2;
    send_move(w, 0, cx, cy);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(cx, cy));
    SendMessageW(w, WM_LBUTTONUP, 0, at(cx, cy));
    for (int i = 0; i < 6; ++i) SendMessageW(w, WM_KEYDOWN, VK_END, 1);
    for (int i = 0; i < 16; ++i) SendMessageW(w, WM_KEYDOWN, VK_BACK, 1);
    char typed[16];
    std::snprintf(typed, sizeof typed, "%.0f", double(wanted));
    for (const char* c = typed; *c; ++c) SendMessageW(w, WM_CHAR, WPARAM(*c), 1);
    SendMessageW(w, WM_KEYDOWN, VK_RETURN, 1);
    const Vec3 typed_turn = euler();
    EXPECT_NEAR(typed_turn.x, wanted, 0.05f) << "the typed angle did not turn the joint";
    EXPECT_NEAR(typed_turn.y, before.y, 0.1f);
    EXPECT_NEAR(typed_turn.z, before.z, 0.1f);

    // "Undo" turns it back.
    ASSERT_TRUE(apply_panel_action(s, w, pose_ids::kUndo));
    const Vec3 undone = euler();
    EXPECT_NEAR(undone.x, before.x, 0.05f);
    EXPECT_NEAR(undone.y, before.y, 0.05f);

    // The middle button over the Y field, 10 pixels right: 0.5 degrees a pixel.
    const int32_t yx = (y_field.x0 + y_field.x1) / 2, yy = (y_field.y0 + y_field.y1) / 2;
    send_move(w, 0, yx, yy);
    SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON, at(yx, yy));
    for (int32_t i = 1; i <= 5; ++i) send_move(w, MK_MBUTTON, yx + 2 * i, yy);
    SendMessageW(w, WM_MBUTTONUP, 0, at(yx + 10, yy));
    const Vec3 scrubbed = euler();
    EXPECT_NEAR(scrubbed.y, std::round(before.y * 10) / 10 + 5.0f, 0.1f) << "the scrub did not turn the joint about Y";
    DestroyWindow(w);
}

}  // namespace
#endif
