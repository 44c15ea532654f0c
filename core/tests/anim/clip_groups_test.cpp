#include <gtest/gtest.h>

#include <cmath>

#include "rig/rig_fixtures.h"
#include "tarnwick/anim/clip_groups.h"

namespace {

using namespace tarnwick;

// Two characters of two bones each merged into one scene: clips 0 and 2
// drive the first, clip 1 the second, clip 3 every bone.
Scene crowd() {
    Scene s;
    s.bones = tw_rig_test::make_bones({{"a", -1, {0, 0, 0}}, {"a1", 0, {0, 1, 0}}, {"b", -1, {5, 0, 0}}, {"b1", 2, {0, 1, 0}}});
    auto clip = [&](uint32_t first, uint32_t count, float duration, float step) {
        AnimClip c;
        c.first_bone = first;
        c.bone_count = count;
        c.frame_count = uint32_t(std::lround(duration * 30)) + 1;
        c.duration = duration;
        std::vector<BonePose> poses;
        const uint32_t n = count ? count : 4;
        for (uint32_t f = 0; f < c.frame_count; ++f)
            for (uint32_t b = 0; b < n; ++b) {
                BonePose p = s.bones[first + b].rest;
                p.translation.z = step * float(f);
                poses.push_back(p);
            }
        c.poses = poses;
        return c;
    };
    s.clips = {clip(0, 2, 2, 1), clip(2, 2, 1, 10), clip(0, 2, 1, 100), clip(0, 0, 1, 1000)};
    return s;
}

TEST(ClipGroups, GroupsAndPicks) {
    Scene s = crowd();
    const std::vector<ClipGroup> g = group_clips_by_skeleton(s);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].clips, (std::vector<uint32_t>{0, 2}));
    EXPECT_EQ(g[1].clips, std::vector<uint32_t>{1});
    EXPECT_EQ(g[2].bone_count, 4u);
    s.clips.push_back(s.clips[3]);  // a second clip of every bone joins the same group
    EXPECT_EQ(group_clips_by_skeleton(s)[2].clips.size(), 2u);

    const std::vector<ClipPlayback> p = staggered_playback(s, 2, 2);
    ASSERT_EQ(p.size(), 2u);  // max_entries 2
    EXPECT_EQ(p[0].clip, 2u);
    EXPECT_EQ(p[1].clip, 1u);
    EXPECT_EQ(p[0].start, 0);
    EXPECT_NEAR(p[1].start, -0.618034f, 1e-6);  // the longest pick (clip 2 or 1) is 1 s
    EXPECT_EQ(staggered_playback(s, 77, 1).at(0).clip, 0u);  // preferred in no group
}

TEST(ClipGroups, PhaseOffsetsAndLocalTime) {
    const std::vector<float> o = golden_phase_offsets(5, 2);
    const float expected[5] = {0, -1.236068f, -0.472136f, -1.708204f, -0.944272f};
    for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(o[i], expected[i], 1e-5) << i;
    EXPECT_EQ(golden_phase_offsets(3, 0), std::vector<float>(3, 0.0f));

    struct Case {
        ClipPlayback p;
        float t;
        float expected;
    };
    for (const Case& c : {Case{{0, 0, 1, true}, 2.5f, 0.5f}, Case{{0, 0, 1, false}, 2.5f, 2.0f},
                          Case{{0, 1, 1, true}, 0.5f, 0}, Case{{0, 0, -3, true}, 0.25f, 0.25f},
                          Case{{0, -0.5f, 2, true}, 0.25f, 1.5f}})
        EXPECT_FLOAT_EQ(clip_local_time(c.p, 2, c.t), c.expected) << c.t;
    EXPECT_EQ(clip_local_time({}, 0, 5), 0);
}

// The merged crowd plays out of phase: the two characters' first bones sit
// at different points of their clips.
TEST(ClipGroups, PosesTheCrowd) {
    const Scene s = crowd();
    const std::vector<ClipPlayback> p = staggered_playback(s, 0, 2);
    std::vector<BonePose> pose;
    pose_playback_set(s, p, 0.5f, pose);
    ASSERT_EQ(pose.size(), 4u);
    EXPECT_FLOAT_EQ(pose[0].translation.z, 15);  // clip 0 at 0.5 s, frame 15
    // Clip 1 starts at -0.618 * 2 s: local (0.5 + 1.236) mod 1 = 0.736 s, frame 22.
    EXPECT_FLOAT_EQ(pose[2].translation.z, 220);
    std::vector<ClipPlayback> bad = {{9, 0, 1, true}};
    pose_playback_set(s, bad, 0.5f, pose);
    EXPECT_EQ(pose[0].translation.z, 0);  // ignored: the rest pose
}

}  // namespace
