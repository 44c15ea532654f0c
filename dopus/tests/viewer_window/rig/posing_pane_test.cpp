// Posing draco's CesiumMan from the pose card with the real render helper:
// the pane draws the edited pose (a turned joint, a body preset, the pose
// cleared again), each change a picture of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/rig/pose_frames.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_test_support.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

using Frame = std::shared_ptr<const std::vector<uint8_t>>;

// The next picture the pane settles on after `before`: a new frame and no
// render left running or waiting.
Frame settled_frame_after(ViewerState& s, const Frame& before) {
    const bool settled = pump_until(
        [&] {
            return s.shown_frame && s.shown_frame != before && s.pane_renderer && !s.pane_renderer->busy() &&
                   !s.pane_renderer->has_result() && !s.pane_frame.refine_pending;
        },
        60000);
    return settled ? s.shown_frame : nullptr;
}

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
    const std::vector<bool> mask = shown_joint_mask(s);
    int32_t top = -1;
    for (size_t b = 0; b < mask.size() && top < 0; ++b)
        if (mask[b] && shown_parent_joint(s, mask, int32_t(b)) < 0) top = int32_t(b);
    const int32_t turned = main_child_joint(s, mask, top);
    ASSERT_GE(turned, 0) << "CesiumMan's skeleton has a shown joint under its top one";
    ASSERT_TRUE(hold_joint(s, w, turned));
    PoseEdit& edit = s.handles.pose.edit;
    const Vec4 quarter = quat_from_axis_angle({1, 0, 0}, 1.5707964f);
    ASSERT_TRUE(edit.set_rotation(turned, quat_multiply(quarter, edit.pose[size_t(turned)].rotation)));
    after_pose_edit(s, w);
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

}  // namespace
#endif
