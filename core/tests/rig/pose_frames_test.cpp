#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rig_fixtures.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;
using tw_rig_test::angle_between;

constexpr float kEps = 1e-4f;

float dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(PoseFrames, QuaternionHelpers) {
    struct Between {
        Vec3 a, b;
        Vec3 probe;  // rotated by the result, must point along b when probe = a
    } cases[] = {
        {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {1, 0, 0}},
        {{0, 0, 2}, {0, 0, -3}, {0, 0, 1}},  // opposite: a half turn
        {{1, 1, 0}, {-1, 0, 1}, {1, 1, 0}},
    };
    for (const Between& c : cases) {
        const Vec4 q = quat_between(c.a, c.b);
        const Vec3 r = quat_rotate(q, c.probe);
        const float lb = std::sqrt(dot3(c.b, c.b)), lr = std::sqrt(dot3(r, r));
        EXPECT_NEAR(dot3(r, c.b) / (lb * lr), 1.0f, kEps);
    }
    EXPECT_EQ(quat_between({0, 1, 0}, {0, 1, 0}).w, 1.0f);
    EXPECT_EQ(quat_between({0, 1, 0}, {0, -1, 0}).w, 0.0f);
    EXPECT_EQ(quat_normalize({0, 0, 0, 0}).w, 1.0f);
    EXPECT_EQ(quat_normalize({std::numeric_limits<float>::infinity(), 0, 0, 1}).w, 1.0f);
    Vec3 axis;
    float angle;
    quat_to_axis_angle(quat_from_axis_angle({0, 2, 0}, 3.0f), axis, angle);
    EXPECT_NEAR(angle, 3.0f, kEps);
    EXPECT_NEAR(axis.y, 1.0f, kEps);
    quat_to_axis_angle(quat_from_axis_angle({0, 0, 1}, 4.0f), axis, angle);
    EXPECT_NEAR(angle, 4.0f - 6.2831853f, kEps);  // past a half turn reads the other way round
    // Reflecting a turn about y across the x plane turns it the other way.
    const Vec4 r = reflect_rotation(quat_from_axis_angle({0, 1, 0}, 0.5f), {1, 0, 0});
    EXPECT_LT(angle_between(r, quat_from_axis_angle({0, 1, 0}, -0.5f)), kEps);
    EXPECT_NEAR(signed_angle({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1.5707963f, kEps);
}

TEST(PoseFrames, AncestorChainsAndOffsets) {
    const Scene s = tw_rig_test::humanoid_scene();
    EXPECT_EQ(ancestor_chain(s.bones, 17, 3), (std::vector<int32_t>{15, 16, 17}));
    EXPECT_EQ(ancestor_chain(s.bones, 17, 100), (std::vector<int32_t>{0, 1, 15, 16, 17}));
    EXPECT_TRUE(ancestor_chain(s.bones, 17, 0).empty());
    EXPECT_TRUE(ancestor_chain(s.bones, 23, 3).empty());
    const Scene cycle = tw_rig_test::parent_cycle_scene();
    EXPECT_EQ(ancestor_chain(cycle.bones, 2, 10), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(ancestor_chain(cycle.bones, 4, 10), (std::vector<int32_t>{4}));
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, rest_pose_of(s.bones), world);
    EXPECT_NEAR(bone_offset(world, 15, 19).x, 0.2f, kEps);
    EXPECT_EQ(bone_offset(world, -1, 19).x, 0.0f);
}

TEST(PoseFrames, BodyFrame) {
    const Scene s = tw_rig_test::humanoid_scene();
    Vec3 facing, up;
    ASSERT_TRUE(body_facing(s.bones, rest_pose_of(s.bones), facing, up));
    EXPECT_NEAR(up.y, 1.0f, kEps);
    EXPECT_NEAR(facing.z, 1.0f, kEps);  // left at +x, up +y: facing +z

    // Turned half round about up, the figure faces -z.
    std::vector<BonePose> turned = rest_pose_of(s.bones);
    turned[0].rotation = quat_from_axis_angle({0, 1, 0}, 3.14159265f);
    ASSERT_TRUE(body_facing(s.bones, turned, facing, up));
    EXPECT_NEAR(facing.z, -1.0f, kEps);

    // Without arms the thighs alone give the side; without any sided names
    // the frame cannot be formed.
    Scene legs;
    legs.bones = tw_rig_test::make_bones({{"pelvis", -1, {0, 1, 0}}, {"neck_01", 0, {0, 0.5f, 0}},
                                          {"head", 1, {0, 0.1f, 0}}, {"thigh_l", 0, {0.1f, 0, 0}},
                                          {"thigh_r", 0, {-0.1f, 0, 0}}});
    ASSERT_TRUE(body_facing(legs.bones, rest_pose_of(legs.bones), facing, up));
    EXPECT_NEAR(facing.z, 1.0f, kEps);
    Scene nameless;
    nameless.bones = tw_rig_test::make_bones(
        {{"pelvis", -1, {0, 1, 0}}, {"head", 0, {0, 0.6f, 0}}, {"a", 0, {0.1f, 0, 0}}, {"b", 0, {-0.1f, 0, 0}}});
    EXPECT_FALSE(body_facing(nameless.bones, rest_pose_of(nameless.bones), facing, up));
    EXPECT_FALSE(body_facing(s.bones, {}, facing, up));
}

TEST(PoseFrames, MirrorALimb) {
    const Scene s = tw_rig_test::humanoid_scene();
    std::vector<BonePose> pose = rest_pose_of(s.bones);
    // Left arm: shoulder raised about the facing axis, elbow bent about up.
    pose[8].rotation = quat_from_axis_angle({0, 0, 1}, 0.6f);
    pose[9].rotation = quat_from_axis_angle({0, 1, 0}, 0.4f);
    const std::vector<BonePose> before = pose;
    ASSERT_TRUE(mirror_pose(s.bones, pose, 8));
    // The left arm keeps its pose; the right hand lands at the mirror image
    // of the left hand across the body's middle.
    for (int b : {8, 9, 10}) EXPECT_LT(angle_between(pose[size_t(b)].rotation, before[size_t(b)].rotation), kEps);
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, pose, world);
    const Vec3 l = world[10].translation(), r = world[14].translation();
    EXPECT_NEAR(l.x, -r.x, kEps);
    EXPECT_NEAR(l.y, r.y, kEps);
    EXPECT_NEAR(l.z, r.z, kEps);

    std::vector<BonePose> head = rest_pose_of(s.bones);
    EXPECT_FALSE(mirror_pose(s.bones, head, 6));   // no side
    EXPECT_FALSE(mirror_pose(s.bones, head, 99));  // no bone
    std::vector<BonePose> shorter(3);
    EXPECT_FALSE(mirror_pose(s.bones, shorter, 8));
}

TEST(PoseFrames, PoseClip) {
    Scene s = tw_rig_test::humanoid_scene();
    std::vector<BonePose> pose = rest_pose_of(s.bones);
    pose[9].rotation = quat_from_axis_angle({0, 1, 0}, 1.0f);
    const size_t kNone = std::numeric_limits<size_t>::max();
    EXPECT_EQ(s.set_pose_clip(kNone, std::vector<BonePose>(3)), kNone);  // not one pose per bone
    EXPECT_EQ(Scene{}.set_pose_clip(kNone, pose), kNone);                // no bones
    EXPECT_EQ(s.revision, 0u);

    s.caches.a_valid = 1;
    ASSERT_EQ(s.set_pose_clip(kNone, pose), 0u);
    EXPECT_EQ(s.revision, 1u);
    EXPECT_EQ(s.caches.a_valid, 0);
    ASSERT_EQ(s.clips.size(), 1u);
    EXPECT_EQ(s.clips[0].name, "Pose");
    EXPECT_EQ(s.clips[0].frame_count, 1u);
    EXPECT_EQ(s.clips[0].poses.size(), s.bones.size());

    // Again at that index: the frame is replaced, the shared array of the
    // copy left alone.
    const Scene copy = s;
    pose[9].rotation = quat_from_axis_angle({0, 1, 0}, 2.0f);
    EXPECT_EQ(s.set_pose_clip(0, pose), 0u);
    EXPECT_EQ(s.clips.size(), 1u);
    EXPECT_NEAR(s.clips[0].poses[9].rotation.w, std::cos(1.0f), kEps);
    EXPECT_NEAR(copy.clips[0].poses[9].rotation.w, std::cos(0.5f), kEps);
    // An index past the clip list appends, never writes past it.
    EXPECT_EQ(s.set_pose_clip(7, pose), 1u);
    EXPECT_EQ(s.clips.size(), 2u);

    std::vector<BonePose> sampled;
    s.sample_pose(0, 5, sampled);  // past the last frame: the last frame
    EXPECT_NEAR(sampled[9].rotation.w, std::cos(1.0f), kEps);
    for (int64_t clip : {int64_t(-1), int64_t(2), int64_t(1) << 40}) {
        s.sample_pose(clip, 0, sampled);
        ASSERT_EQ(sampled.size(), s.bones.size());
        EXPECT_EQ(sampled[9].rotation.w, 1.0f) << clip;  // rest pose
    }
}

}  // namespace
