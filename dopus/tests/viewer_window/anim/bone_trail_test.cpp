// The selected joint's path over the clip, drawn over a model frame in pose
// mode: the window's dump holds the trail's pixels where the clip moves the
// joint and none without a clip; the trail follows the joint's keys on the
// timeline, and is posed again only when its cache key changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/motion_trail.h"
#include "tarnwick/viewer/window.h"
#include "test_support.h"
#include "viewer_window/anim/bone_trail.h"
#include "viewer_window/rig/rig_test_support.h"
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
    EXPECT_TRUE(motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, 1).empty())
        << "a trail without a clip";

    s.current_clip = 0;
    ASSERT_EQ(motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, 1).size(), 31u)
        << "the whole clip of 31 frames, no keys";
    const std::vector<uint8_t> with = dump(w, dir / "with.bgra");
    ASSERT_EQ(with.size(), without.size());
    EXPECT_GT(changed_pixels(with, without), 20u) << "no trail was drawn";

    // Keys at 0.2 s and 0.6 s bound it: 13 points and two marks.
    Track track = make_track("keys");
    Curve& curve = track_curve(track, kTargetBone, 1, kPropRz);
    for (float t : {0.6f, 0.2f}) curve.keys.push_back(make_key(t, 0));
    s.animation.tracks = {track};
    ASSERT_EQ(motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, 1).size(), 13u);
    EXPECT_EQ(s.bone_trail.marker_times, (std::vector<float>{0.2f, 0.6f}));
    EXPECT_NEAR(s.bone_trail.points.front().x, 0.06f, 1e-5f);
    EXPECT_NEAR(s.bone_trail.points.back().x, 0.18f, 1e-5f);
    // Another scene under the same bone and clip is posed again.
    s.scene.clips[0].frame_count = 1;
    EXPECT_EQ(motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, 1).size(), 13u)
        << "kept while the scene's identity stands";
    s.scene.scene_id = 42;
    EXPECT_TRUE(motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, 1).empty());
    DestroyWindow(w);
}

// The window's trail of a joint of a real walker is the trail the clip's
// poses give at the same times: its points and key marks, posed on one
// thread or fanned out over several (six keys make the times many enough).
TEST(BoneTrail, AWalkersTrailHoldsTheClipsPosesAtItsTimes) {
    const std::filesystem::path man = tarnwick::dopus::testing::cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    HWND w = tarnwick::dopus::testing::window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.scene.clips.empty());
    ASSERT_GT(s.scene.bones.size(), 4u);
    s.current_clip = 0;
    const int32_t bone = int32_t(s.scene.bones.size()) - 1;  // a joint at the end of a limb
    const AnimClip& clip = s.scene.clips[0];
    ASSERT_GT(clip.frame_count, 20u);
    const float last = float(clip.frame_count - 1) / 30.0f;
    struct Case {
        const char* what;
        std::vector<float> keys;
    };
    const Case cases[] = {
        {"no keys: the whole clip", {}},
        {"two keys bound it", {0.2f, last - 0.2f}},
        {"six keys: sampled on several threads", {0, 0.1f, 0.3f, 0.5f, 0.7f, last}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Track track = make_track("keys");
        Curve& curve = track_curve(track, kTargetBone, bone, kPropRz);
        for (float t : c.keys) curve.keys.push_back(make_key(t, 0));
        s.animation.tracks = {track};
        s.bone_trail = MotionTrail{};
        const std::vector<Vec3> shown = motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, bone);
        MotionTrail posed;
        update_motion_trail(posed, s.scene, s.scene.scene_id, 0, bone, trail_key_times(s.animation.tracks, bone), 1);
        ASSERT_GT(posed.points.size(), 10u);
        ASSERT_EQ(shown.size(), posed.points.size());
        bool moves = false;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_FLOAT_EQ(shown[i].x, posed.points[i].x) << "point " << i;
            EXPECT_FLOAT_EQ(shown[i].y, posed.points[i].y) << "point " << i;
            EXPECT_FLOAT_EQ(shown[i].z, posed.points[i].z) << "point " << i;
            moves = moves || std::abs(shown[i].x - shown[0].x) + std::abs(shown[i].y - shown[0].y) +
                                     std::abs(shown[i].z - shown[0].z) > 1e-3f;
        }
        EXPECT_TRUE(moves) << "the joint stands still over the clip";
        EXPECT_EQ(s.bone_trail.marker_times, posed.marker_times);
        ASSERT_EQ(s.bone_trail.marker_points.size(), posed.marker_points.size());
        for (size_t k = 0; k < posed.marker_points.size(); ++k) {
            EXPECT_FLOAT_EQ(s.bone_trail.marker_points[k].x, posed.marker_points[k].x) << "mark " << k;
            EXPECT_FLOAT_EQ(s.bone_trail.marker_points[k].y, posed.marker_points[k].y) << "mark " << k;
            EXPECT_FLOAT_EQ(s.bone_trail.marker_points[k].z, posed.marker_points[k].z) << "mark " << k;
        }
    }
    DestroyWindow(w);
}

}  // namespace
