#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rig_fixtures.h"
#include "tarnwick/rig/motion_mending.h"
#include "tarnwick/rig/pose_frames.h"

namespace {

using namespace tarnwick;
using tw_rig_test::angle_between;

constexpr float kDeg = 0.017453292f;

Vec4 about(const Vec3& axis, float degrees) { return quat_from_axis_angle(axis, degrees * kDeg); }

// One bone's rotation track (about y, degrees) in a clip of the humanoid;
// the other bones rest.
Scene with_track(const std::vector<float>& degrees, int32_t bone) {
    Scene s = tw_rig_test::humanoid_scene();
    s.clips.push_back(tw_rig_test::make_clip(s, uint32_t(degrees.size()), [&](uint32_t f, std::vector<BonePose>& p) {
        p[size_t(bone)].rotation = about({0, 1, 0}, degrees[f]);
    }));
    return s;
}

TEST(MotionMending, Spikes) {
    struct Case {
        const char* what;
        std::vector<float> track;
        uint64_t repairs;
        size_t frame;   // checked frame
        float degrees;  // its angle afterwards
    } cases[] = {
        {"two frames are never changed", {0, 90}, 0, 1, 90},
        {"a three-frame clip's middle", {0, 90, 2}, 1, 1, 1},
        {"fast and steady is no spike", {0, 40, 80, 120, 160}, 0, 2, 80},
        {"one flipped frame", {0, 1, 2, 150, 4, 5}, 1, 3, 3},
        {"a small wobble stays", {0, 1, 12, 3, 4}, 0, 2, 12},
    };
    for (const Case& c : cases) {
        Scene s = with_track(c.track, 9);
        EXPECT_EQ(mend_spikes(s.clips[0], s), c.repairs) << c.what;
        const BonePose& p = s.clips[0].poses[c.frame * s.bones.size() + 9];
        EXPECT_NEAR(angle_between(p.rotation, about({0, 1, 0}, c.degrees)), 0, 1e-3f) << c.what;
    }
    // q and -q are one turn: a sign flip is no spike.
    Scene flip = with_track({0, 10, 20, 30}, 9);
    BonePose& p = flip.clips[0].poses.write()[2 * flip.bones.size() + 9];
    p.rotation = {-p.rotation.x, -p.rotation.y, -p.rotation.z, -p.rotation.w};
    EXPECT_EQ(mend_spikes(flip.clips[0], flip), 0u);
    // A translation that jumps away for one frame and comes back.
    Scene jump = tw_rig_test::humanoid_scene();
    jump.clips.push_back(tw_rig_test::make_clip(jump, 5, [](uint32_t f, std::vector<BonePose>& pose) {
        if (f == 2) pose[1].translation.x += 0.5f;
    }));
    EXPECT_EQ(mend_spikes(jump.clips[0], jump), 1u);
    EXPECT_NEAR(jump.clips[0].poses[2 * jump.bones.size() + 1].translation.x, 0, 1e-6f);
}

// The left knee bent by `degrees` about the leg's hinge: positive bends it
// backwards (the shin forward of the thigh's line, the feet pointing +z).
Scene knee_bent(float degrees, float foot_twist) {
    Scene s = tw_rig_test::humanoid_scene();
    s.clips.push_back(tw_rig_test::make_clip(s, 3, [&](uint32_t, std::vector<BonePose>& pose) {
        pose[16].rotation = about({1, 0, 0}, -degrees);
        pose[17].rotation = about({0, 1, 0}, foot_twist);
    }));
    return s;
}

TEST(MotionMending, KneesAndFeet) {
    struct Case {
        const char* what;
        float knee, twist;
        uint64_t knee_frames, foot_frames;
        float knee_after, twist_after;  // degrees measured by check_legs
    } cases[] = {
        {"natural bend", -40, 0, 0, 0, -40, 0},
        {"backwards by 30", 30, 0, 3, 0, 10, 0},
        {"backwards by 10", 10, 0, 0, 0, 10, 0},
        {"foot twisted 120", 0, 120, 0, 3, 0, 45},
        {"foot twisted -120", 0, -120, 0, 3, 0, 45},
    };
    for (const Case& c : cases) {
        Scene s = knee_bent(c.knee, c.twist);
        const LegCheck before = check_legs(s, 0);
        EXPECT_EQ(before.knee_frames, c.knee_frames) << c.what;
        EXPECT_EQ(before.foot_frames, c.foot_frames) << c.what;
        const uint64_t revision = s.revision;
        const MotionMendCounts counts = mend_motion(s);
        EXPECT_EQ(counts.knee_frames, c.knee_frames) << c.what;
        EXPECT_EQ(counts.foot_frames, c.foot_frames) << c.what;
        EXPECT_EQ(s.revision, revision + (c.knee_frames + c.foot_frames > 0 ? 1 : 0)) << c.what;
        const LegCheck after = check_legs(s, 0);
        // The largest knee angle, natural bends (negative) reading as 0.
        EXPECT_NEAR(after.max_knee_deg, std::max(0.0f, c.knee_after), 0.05f) << c.what;
        EXPECT_NEAR(after.max_foot_twist_deg, c.twist_after, 0.05f) << c.what;
        EXPECT_EQ(after.knee_frames + after.foot_frames, 0u) << c.what;
    }
}

TEST(MotionMending, LegsThatAreNotLegs) {
    // Without a ball bone a leg is found but never repaired; a leg whose
    // bones are no parent chain is not found.
    Scene no_ball = knee_bent(30, 0);
    no_ball.bones[18].name = "toe_tip";
    no_ball.bones[22].name = "toe_tip.001";
    const LegRigs legs = find_leg_rigs(no_ball);
    EXPECT_TRUE(legs.left_found);
    EXPECT_FALSE(legs.left.active);
    EXPECT_EQ(mend_motion(no_ball).knee_frames, 0u);
    Scene broken = tw_rig_test::humanoid_scene();
    broken.bones[17].parent = 15;  // foot under the thigh
    EXPECT_FALSE(find_leg_rigs(broken).left_found);
    EXPECT_TRUE(find_leg_rigs(broken).right_found);

    Scene still = tw_rig_test::humanoid_scene();
    EXPECT_EQ(mend_motion(still).spikes, 0u);
    EXPECT_EQ(still.revision, 0u);
    still.clips.push_back(tw_rig_test::make_clip(still, 4, [](uint32_t, std::vector<BonePose>&) {}));
    const MotionMendCounts none = mend_motion(still);
    EXPECT_EQ(none.spikes + none.knee_frames + none.foot_frames, 0u);
    EXPECT_EQ(still.revision, 0u);
    EXPECT_EQ(check_legs(still, 5).knee_frames, 0u);
    Scene empty;
    EXPECT_EQ(mend_motion(empty).spikes, 0u);
}

TEST(MotionMending, SharedPosesAreCopiedBeforeTheWrite) {
    Scene s = knee_bent(30, 0);
    const Scene published = s;
    mend_motion(s);
    EXPECT_FALSE(s.clips[0].poses.shares_with(published.clips[0].poses));
    EXPECT_EQ(check_legs(published, 0).knee_frames, 3u);
}

}  // namespace
