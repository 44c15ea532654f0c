// A duplicate of a posed CesiumMan, drawn by the real render helper: the
// copy stands in the model's pose once the next frame has landed, and a copy
// that no longer matches (resized) stands at rest again. With TW_POSE_COPY_SHOT
// naming a file the pane's frame of the posed pair is left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/base/png_writer.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/window_hooks.h"

#ifdef TW_RENDER_EXE
namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

using Frame = std::shared_ptr<const std::vector<uint8_t>>;

// A host whose windows compose scenes (the stand-alone viewer's).
class ComposingHost final : public PlainTestHost {
public:
    bool allows_composing() override { return true; }
};

// The largest distance between a joint of the copy (bones from `second`) and
// the same joint of the model (bones from 0), each taken from its own root
// joint: 0 when the copy stands exactly as the model does.
float shape_difference(const std::vector<Vec3>& joints, size_t second) {
    float worst = 0;
    for (size_t b = 0; b < second && second + b < joints.size(); ++b) {
        const Vec3 &a0 = joints[0], &a = joints[b], &c0 = joints[second], &c = joints[second + b];
        const float dx = (a.x - a0.x) - (c.x - c0.x), dy = (a.y - a0.y) - (c.y - c0.y),
                    dz = (a.z - a0.z) - (c.z - c0.z);
        worst = std::max(worst, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    return worst;
}

TEST(PoseCopies, ADuplicateOfAPosedCesiumManStandsInItsPose) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    ComposingHost host;
    dopus::ui::Host* before = dopus::ui::current_host();
    dopus::ui::install_host(&host);
    SetEnvironmentVariableW(L"TARNWICK_TEST_RENDER_DEADLINE_MS", L"100000");
    HWND w = window_showing(model, 90000, 480, 270);
    ASSERT_NE(w, nullptr);
    ViewerState& s = *viewer_state_of(w);
    const Frame opened = settled_frame_after(s, nullptr, 90000);
    ASSERT_TRUE(opened) << "the card says: " << s.pane_frame.helper_text;

    // Posed: the joint under the top one turned a quarter.
    ASSERT_TRUE(apply_panel_action(s, w, 423));
    ASSERT_TRUE(s.pose_session.active);
    const Frame posing = settled_frame_after(s, opened);
    ASSERT_TRUE(posing);
    const int32_t turned = turn_joint_below_top(s, w);
    ASSERT_GE(turned, 0);
    const PoseEdit& edit = s.handles.pose.edit;
    Frame shown = settled_frame_after(s, posing);
    ASSERT_TRUE(shown);
    const size_t bones = s.scene.bones.size();

    // Duplicated as the user does (the model picked, Ctrl+D's action).
    s.pointer.picked_object = 0;
    ASSERT_TRUE(apply_panel_action(s, w, scene_ids::kDuplicate));
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 2 && !composition_in_flight(s); }, 60000));
    ASSERT_EQ(s.scene.bones.size(), 2 * bones) << "the copy brings a skeleton of its own";
    EXPECT_GT(s.objects[1].t.x - s.objects[0].t.x, 0.2f) << "the copy stands on the model, not beside it";
    ASSERT_TRUE(pump_until([&] { return !s.pose_copy_ids.empty(); }, 90000))
        << "a frame landed and the pose was shared";
    const Frame rest_copy = s.shown_frame;
    shown = settled_frame_after(s, rest_copy);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(*shown != *rest_copy) << "the copy's new pose shows in the pane";
    const std::vector<Vec3> joints = joint_points(s);
    ASSERT_EQ(joints.size(), 2 * bones);
    const float height = s.scene.bounds.max_y - s.scene.bounds.min_y;
    EXPECT_LT(shape_difference(joints, bones), 1e-3f * height) << "the copy stands as the model does";
    if (const char* out = std::getenv("TW_POSE_COPY_SHOT")) {
        // Both figures in view, side by side.
        s.objects[1].t.x += height;
        ASSERT_TRUE(pose_scene_at_playhead(s, w));
        reset_view(s, w);
        const Frame pair = settled_frame_after(s, shown);
        ASSERT_TRUE(pair);
        const std::vector<uint8_t> png = encode_png(*pair, s.frame_width, s.frame_height, png_alpha_opaque);
        if (FILE* file = std::fopen(out, "wb")) {
            std::fwrite(png.data(), 1, png.size(), file);
            std::fclose(file);
        }
    }
    // Further frames change nothing more.
    const uint32_t revision = s.scene.pose_revision;
    InvalidateRect(w, nullptr, FALSE);
    pump_until([] { return false; }, 500);
    EXPECT_EQ(s.scene.pose_revision, revision);

    // Resized, the copy is no copy any more: it stands at rest again.
    s.objects[1].s = {1.5f, 1.5f, 1.5f};
    ASSERT_TRUE(pose_scene_at_playhead(s, w));
    InvalidateRect(w, nullptr, FALSE);
    ASSERT_TRUE(pump_until([&] { return s.pose_copy_ids.empty(); }, 90000));
    const std::vector<BonePose>& drawn = edit.pose;
    ASSERT_EQ(drawn.size(), 2 * bones);
    for (size_t b = 0; b < bones; ++b) {
        const BonePose& rest = s.scene.bones[bones + b].rest;
        EXPECT_EQ(drawn[bones + b].rotation.x, rest.rotation.x) << "bone " << b;
        EXPECT_EQ(drawn[bones + b].rotation.w, rest.rotation.w) << "bone " << b;
    }
    EXPECT_NE(drawn[size_t(turned)].rotation.w, s.scene.bones[size_t(turned)].rest.rotation.w)
        << "the model keeps its pose";
    DestroyWindow(w);
    dopus::ui::install_host(before);
}

}  // namespace
#endif
