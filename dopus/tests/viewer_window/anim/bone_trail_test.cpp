// The selected joint's path over the clip, drawn over a model frame in pose
// mode: the window's dump holds the trail's pixels where the clip moves the
// joint and none without a clip; the trail follows the joint's keys on the
// timeline, and is posed again only when its cache key changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/viewer/window.h"
#include "test_support.h"
#include "viewer_window/anim/bone_trail.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/test_scenes.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;
using tarnwick::dopus::testing::pump_until;

constexpr int32_t kWidth = 320, kHeight = 240;

struct DumpRecord {
    int32_t size = 24;
    int32_t pad = 0;
    const wchar_t* path = nullptr;
    int32_t width = 0, height = 0;
};

// The window's pane painted once, as BGRA.
std::vector<uint8_t> dump(HWND w, const std::filesystem::path& file) {
    const std::wstring path = file.wstring();
    DumpRecord r;
    r.path = path.c_str();
    if (send_viewer_request(w, 0x1409, 0, &r) != 1) return {};
    return tw_test::read_all(file);
}

// Pixels that differ clearly between two dumps of one frame: where the
// motion path was painted over the skeleton.
size_t changed_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 60) {
                ++n;
                break;
            }
    return n;
}

TEST(BoneTrail, DrawnOverTheFrameWhileAJointIsPosed) {
    tw_test::TempDir dir;
    HWND w = make_viewer_window(0, kWidth, kHeight);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(pump_until([&] { return window_ready(s); }));
    s.scene = tarnwick::dopus::testing::rigged_tetrahedron();
    s.scene.scene_id = 41;
    s.file_path = L"C:\\shown\\rigged.glb";
    s.content_kind = ContentKind::model;
    s.shown_frame = std::make_shared<const std::vector<uint8_t>>(size_t(kWidth) * kHeight * 4, uint8_t(0));
    s.frame_width = kWidth;
    s.frame_height = kHeight;
    s.handles.pose.pose_mode = true;
    s.handles.selected_bone = 1;

    s.current_clip = -1;
    const std::vector<uint8_t> without = dump(w, dir / "without.bgra");
    ASSERT_EQ(without.size(), size_t(kWidth) * kHeight * 4);
    EXPECT_TRUE(motion_trail(s, s.bone_trail, 1).empty()) << "a trail without a clip";

    s.current_clip = 0;
    ASSERT_EQ(motion_trail(s, s.bone_trail, 1).size(), 31u) << "the whole clip of 31 frames, no keys";
    const std::vector<uint8_t> with = dump(w, dir / "with.bgra");
    ASSERT_EQ(with.size(), without.size());
    EXPECT_GT(changed_pixels(with, without), 20u) << "no trail was drawn";

    // Keys at 0.2 s and 0.6 s bound it: 13 points and two marks.
    Track track = make_track("keys");
    Curve& curve = track_curve(track, kTargetBone, 1, kPropRz);
    for (float t : {0.6f, 0.2f}) curve.keys.push_back(make_key(t, 0));
    s.animation.tracks = {track};
    ASSERT_EQ(motion_trail(s, s.bone_trail, 1).size(), 13u);
    EXPECT_EQ(s.bone_trail.marker_times, (std::vector<float>{0.2f, 0.6f}));
    EXPECT_NEAR(s.bone_trail.points.front().x, 0.06f, 1e-5f);
    EXPECT_NEAR(s.bone_trail.points.back().x, 0.18f, 1e-5f);
    // Another scene under the same bone and clip is posed again.
    s.scene.clips[0].frame_count = 1;
    EXPECT_EQ(motion_trail(s, s.bone_trail, 1).size(), 13u) << "kept while the scene's identity stands";
    s.scene.scene_id = 42;
    EXPECT_TRUE(motion_trail(s, s.bone_trail, 1).empty());
    DestroyWindow(w);
}

}  // namespace
