// The shown clip's pose at the playhead in a real viewer window showing
// draco's CesiumMan (a skinned walker with one clip): a "time" line moves the
// playhead, a detached job poses the skeleton at the new frame and its
// landing is what the pane's joints stand in; a time within the frame shown
// starts no job, and an answer to an older request, or one for a clip that
// changed since, is dropped.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "stores/profile.h"
#include "tarnwick/scene/pose.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/playhead_pose.h"
#include "viewer_window/rig/joint_points.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/rig/skeleton_edits.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/window_queries.h"
#include "viewer_window/verbs/edit_lines_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

float distance(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The bone's world position at a frame of the clip, sampled directly.
Vec3 sampled_at(const Scene& scene, int32_t clip, uint32_t frame, int32_t bone) {
    std::vector<BonePose> pose;
    scene.sample_pose(clip, frame, pose);
    std::vector<Mat4> world;
    pose_world_matrices(scene.bones, pose, world);
    return world[size_t(bone)].translation();
}

// The bone that travels farthest between the two frames.
int32_t moving_bone(const Scene& scene, int32_t clip, uint32_t a, uint32_t b) {
    int32_t best = -1;
    float farthest = 0;
    for (size_t i = 0; i < scene.bones.size(); ++i) {
        const float d = distance(sampled_at(scene, clip, a, int32_t(i)), sampled_at(scene, clip, b, int32_t(i)));
        if (d > farthest) farthest = d, best = int32_t(i);
    }
    return best;
}

void set_time(ViewerState& s, HWND w, const std::string& seconds) {
    const Edited e = apply_batch(s, w, "time " + seconds);
    ASSERT_EQ(e.status, uint32_t(platform::ControlStatus::Ok)) << e.text;
}

// Posts an answer as a job would.
void land(HWND w, uint64_t request, int32_t frame, std::vector<BonePose> pose, std::vector<Mat4> world) {
    auto answer = std::make_unique<PlayheadPoseFrame>();
    answer->request = request;
    answer->frame = frame;
    answer->pose = std::move(pose);
    answer->world = std::move(world);
    ASSERT_EQ(post_record(w, VWM_PLAYHEAD_POSE, std::move(answer)), PostOutcome::posted);
    pump_messages(w, 10);
}

TEST(PlayheadPose, TheJointsStandInThePoseLandedForThePlayheadsFrame) {
    const std::filesystem::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_FALSE(s.scene.bones.empty());
    ASSERT_TRUE(animated_clip_shown(s));
    open_control_session(s.control, nullptr, {});
    const PlayheadPose& p = s.anim.playhead_pose;
    const int32_t clip = s.current_clip;
    ASSERT_GT(s.scene.clips[size_t(clip)].frame_count, 36u);
    const int32_t bone = moving_bone(s.scene, clip, 15, 36);
    ASSERT_GE(bone, 0);
    s.handles.selected_bone = bone;

    // Half a second in: frame 15 is asked for, and once it lands the
    // selected joint stands where the clip has it at that frame.
    set_time(s, w, "0.5");
    EXPECT_EQ(p.requested_frame, 15);
    ASSERT_TRUE(pump_until([&] { return held_playhead_pose(s) != nullptr; }, 20000));
    EXPECT_EQ(p.shown_frame, 15);
    EXPECT_EQ(p.requested_frame, -1);
    Vec3 at_half{};
    ASSERT_TRUE(selected_joint_position(s, at_half));
    const Vec3 sampled_half = sampled_at(s.scene, clip, 15, bone);
    EXPECT_LT(distance(at_half, sampled_half), 1e-5f);

    // 1.2 s is frame 36: the joint moves with it.
    set_time(s, w, "1.2");
    EXPECT_EQ(p.requested_frame, 36);
    EXPECT_EQ(held_playhead_pose(s), nullptr) << "frame 15's pose is not frame 36's";
    ASSERT_TRUE(pump_until([&] { return held_playhead_pose(s) != nullptr; }, 20000));
    EXPECT_EQ(p.shown_frame, 36);
    Vec3 at_later{};
    ASSERT_TRUE(selected_joint_position(s, at_later));
    EXPECT_LT(distance(at_later, sampled_at(s.scene, clip, 36, bone)), 1e-5f);
    EXPECT_GT(distance(at_later, at_half), 1e-3f);

    // A time within the frame shown asks nothing.
    const uint64_t request = p.request;
    set_time(s, w, "1.21");
    EXPECT_EQ(p.request, request);
    EXPECT_EQ(p.requested_frame, -1);
    EXPECT_EQ(p.shown_frame, 36);

    // What lands for the newest request is what the joints show, not a
    // sampling of their own: a made-up answer (frame 15's pose) for frame 36
    // puts the joint at frame 15's place.
    std::vector<BonePose> half_pose;
    s.scene.sample_pose(clip, 15, half_pose);
    std::vector<Mat4> half_world;
    pose_world_matrices(s.scene.bones, half_pose, half_world);
    land(w, request, 36, half_pose, half_world);
    Vec3 shown{};
    ASSERT_TRUE(selected_joint_position(s, shown));
    EXPECT_LT(distance(shown, sampled_half), 1e-5f);
    std::vector<BonePose> joints;
    collect_joint_points(s, joints);
    ASSERT_EQ(joints.size(), half_pose.size());
    EXPECT_EQ(joints[size_t(bone)].rotation.w, half_pose[size_t(bone)].rotation.w);

    // An answer to an older request is dropped, whatever frame it brings.
    land(w, request - 1, 0, std::vector<BonePose>(half_pose.size()), std::vector<Mat4>(half_world.size()));
    EXPECT_EQ(p.shown_frame, 36);
    ASSERT_TRUE(selected_joint_position(s, shown));
    EXPECT_LT(distance(shown, sampled_half), 1e-5f);

    // Once the clip changes, the held pose is of the clip as it was: the
    // joints take the clip's own frame again, and the next time asks anew.
    ++s.scene.revision;
    EXPECT_EQ(held_playhead_pose(s), nullptr);
    ASSERT_TRUE(selected_joint_position(s, shown));
    EXPECT_LT(distance(shown, at_later), 1e-5f);
    land(w, request, 36, half_pose, half_world);
    EXPECT_EQ(held_playhead_pose(s), nullptr) << "an answer for the clip before is dropped";
    set_time(s, w, "1.2");
    EXPECT_EQ(p.requested_frame, 36);
    EXPECT_GT(p.request, request);
    ASSERT_TRUE(pump_until([&] { return held_playhead_pose(s) != nullptr; }, 20000));
    ASSERT_TRUE(selected_joint_position(s, shown));
    EXPECT_LT(distance(shown, at_later), 1e-5f);
    DestroyWindow(w);
}

// Playback steps the playhead through the clip, and each frame's pose lands
// as it goes.
TEST(PlayheadPose, PlaybackPosesEachFrameItShows) {
    const std::filesystem::path man = cesium_man();
    if (man.empty()) GTEST_SKIP() << "draco's samples are not at hand";
    tw_test::Profile profile;
    HWND w = window_showing(man);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    ASSERT_TRUE(animated_clip_shown(s));
    const PlayheadPose& p = s.anim.playhead_pose;
    ASSERT_TRUE(pump_until([&] { return held_playhead_pose(s) != nullptr; }, 20000)) << "the opening frame's pose";
    const int32_t first = p.shown_frame;
    ASSERT_TRUE(set_clip_playing(s, w, true));
    ASSERT_TRUE(pump_until([&] { return p.shown_frame != first; }, 20000));
    set_clip_playing(s, w, false);
    pump_messages(w, 10);
    ASSERT_TRUE(pump_until([&] { return held_playhead_pose(s) != nullptr; }, 20000));
    std::vector<BonePose> pose;
    s.scene.sample_pose(s.current_clip, uint32_t(current_clip_frame(s)), pose);
    const PlayheadPose* held = held_playhead_pose(s);
    ASSERT_EQ(held->pose.size(), pose.size());
    for (size_t i = 0; i < pose.size(); ++i) EXPECT_EQ(held->pose[i].rotation.w, pose[i].rotation.w) << i;
    DestroyWindow(w);
}

}  // namespace
