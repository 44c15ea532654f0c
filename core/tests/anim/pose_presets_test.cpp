// Body presets on a hand-built humanoid and on draco's CesiumMan (whose
// joints have no standard names): every preset moves the limbs and leaves
// the lowest foot at its rest height; a skeleton without a pelvis stays
// unposed, one without feet keeps its pelvis where it was. Hand shapes and
// the hand card's sliders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rig/rig_fixtures.h"
#include "rig/rig_samples.h"
#include "tarnwick/anim/pose_presets.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

using namespace tarnwick;

namespace {

float up_of(const Vec3& v, bool z_up) { return z_up ? v.z : v.y; }

// The lowest foot height (along up) of a pose; the largest float without feet.
float lowest_foot(const std::vector<Bone>& bones, bool z_up, const std::vector<BonePose>& pose) {
    const std::vector<Bone> named = bones_with_standard_names(bones, z_up);
    std::vector<Mat4> world;
    pose_world_matrices(named, pose, world);
    float lowest = std::numeric_limits<float>::max();
    for (size_t i = 0; i < named.size(); ++i)
        for (const char* foot : {"foot_l", "foot_r", "ball_l", "ball_r"})
            if (named[i].name == foot) lowest = std::min(lowest, up_of(world[i].translation(), z_up));
    return lowest;
}

// The largest turn of any bone away from its rest rotation, in radians.
float largest_turn(const std::vector<BonePose>& a, const std::vector<BonePose>& b) {
    float most = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const Vec4& p = a[i].rotation;
        const Vec4& q = b[i].rotation;
        const float d = std::fabs(p.x * q.x + p.y * q.y + p.z * q.z + p.w * q.w);
        most = std::max(most, 2 * std::acos(std::min(1.0f, d)));
    }
    return most;
}

float height_of(const std::vector<Bone>& bones, bool z_up) {
    std::vector<Mat4> world;
    pose_world_matrices(bones, {}, world);
    float lo = std::numeric_limits<float>::max(), hi = -lo;
    for (const Mat4& m : world) {
        lo = std::min(lo, up_of(m.translation(), z_up));
        hi = std::max(hi, up_of(m.translation(), z_up));
    }
    return hi - lo;
}

void expect_every_preset_grounded(const std::vector<Bone>& bones, bool z_up, bool limbs_move = true) {
    const float rest = lowest_foot(bones, z_up, rest_pose_of(bones));
    const float height = height_of(bones, z_up);
    ASSERT_GT(height, 0.0f);
    for (uint32_t id = 793; id <= 797; ++id) {
        SCOPED_TRACE(id);
        const PosePreset* preset = pose_preset_for(id);
        ASSERT_NE(preset, nullptr);
        std::vector<BonePose> pose;
        ASSERT_TRUE(build_pose_preset(bones, z_up, *preset, pose));
        ASSERT_EQ(pose.size(), bones.size());
        EXPECT_NEAR(lowest_foot(bones, z_up, pose), rest, 1e-3f * height) << "the feet are back on the ground";
        if (limbs_move) {
            EXPECT_GT(largest_turn(pose, rest_pose_of(bones)), 0.05f) << "the limbs moved";
        }
    }
}

}  // namespace

TEST(PosePresets, EveryPresetAimsTheHumanoidsLimbsAndKeepsItOnItsFeet) {
    const std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    // The humanoid stands in the T pose already, so "T" moves nothing.
    expect_every_preset_grounded(bones, false, false);
    // It faces +z with its left at +x: each aimed bone now points along its
    // entry's direction, the side mirrored for the right.
    for (uint32_t id = 793; id <= 797; ++id) {
        std::vector<BonePose> pose;
        ASSERT_TRUE(build_pose_preset(bones, false, *pose_preset_for(id), pose));
        std::vector<Mat4> world;
        pose_world_matrices(bones, pose, world);
        for (const PresetEntry& e : *pose_preset_for(id)) {
            if (e.bone.empty()) continue;
            SCOPED_TRACE(std::to_string(id) + " " + std::string(e.bone));
            int32_t bone = -1, child = -1;
            for (size_t i = 0; i < bones.size(); ++i) {
                if (bones[i].name == e.bone) bone = int32_t(i);
                if (bones[i].name == e.child) child = int32_t(i);
            }
            ASSERT_GE(bone, 0);
            ASSERT_GE(child, 0);
            const Vec3 a = world[size_t(bone)].translation(), b = world[size_t(child)].translation();
            const float mirror = e.bone.back() == 'r' ? -1.0f : 1.0f;
            Vec3 d{b.x - a.x, b.y - a.y, b.z - a.z}, t{mirror * e.side, e.up, e.forward};
            const float dl = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const float tl = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
            EXPECT_NEAR((d.x * t.x + d.y * t.y + d.z * t.z) / (dl * tl), 1.0f, 1e-4f);
        }
    }
}

TEST(PosePresets, EveryPresetPosesCesiumManOnItsFeet) {
    const std::optional<Scene> man = tw_rig_test::load_sample("samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    if (!man) GTEST_SKIP() << "draco's samples are not at hand";
    ASSERT_FALSE(man->bones.empty());
    expect_every_preset_grounded(man->bones, man->z_up != 0);
}

TEST(PosePresets, WhatTheSkeletonLacksDecidesWhatMoves) {
    std::vector<tw_rig_test::BoneRow> rows = tw_rig_test::humanoid_rows();
    // No pelvis: the root takes its place under another name, so the body
    // has no facing and nothing is posed.
    std::vector<tw_rig_test::BoneRow> no_pelvis = rows;
    no_pelvis[1].name = "torso_base";
    const std::vector<Bone> without_pelvis = tw_rig_test::make_bones(no_pelvis);
    std::vector<BonePose> pose;
    EXPECT_FALSE(build_pose_preset(without_pelvis, false, *pose_preset_for(796), pose));
    EXPECT_EQ(largest_turn(pose, rest_pose_of(without_pelvis)), 0.0f);

    // No feet (and no balls): the limbs move, the pelvis stays.
    std::vector<tw_rig_test::BoneRow> no_feet = rows;
    for (tw_rig_test::BoneRow& r : no_feet)
        if (std::string(r.name).rfind("foot_", 0) == 0 || std::string(r.name).rfind("ball_", 0) == 0) r.name = "toe_stub";
    const std::vector<Bone> without_feet = tw_rig_test::make_bones(no_feet);
    ASSERT_TRUE(build_pose_preset(without_feet, false, *pose_preset_for(794), pose));
    EXPECT_GT(largest_turn(pose, rest_pose_of(without_feet)), 0.05f);
    const Vec3 kept = without_feet[1].rest.translation;
    EXPECT_EQ(pose[1].translation.y, kept.y);

    // No balls: "T" grounds on the feet.
    std::vector<tw_rig_test::BoneRow> no_balls = rows;
    no_balls.pop_back();
    no_balls.erase(no_balls.begin() + 18);
    for (tw_rig_test::BoneRow& r : no_balls)
        if (r.parent > 18) --r.parent;
    const std::vector<Bone> without_balls = tw_rig_test::make_bones(no_balls);
    const float rest = lowest_foot(without_balls, false, rest_pose_of(without_balls));
    ASSERT_TRUE(build_pose_preset(without_balls, false, *pose_preset_for(796), pose));
    EXPECT_NEAR(lowest_foot(without_balls, false, pose), rest, 1e-4f);

    EXPECT_EQ(pose_preset_for(792), nullptr);
    EXPECT_EQ(pose_preset_for(798), nullptr);
}

TEST(HandShapes, TheSlidersMoveEveryCurlAlike) {
    const HandShape* point = hand_shape_for(792);
    ASSERT_NE(point, nullptr);
    const float curl = hand_shape_curl(*point);
    EXPECT_NEAR(curl, 0.76f, 1e-6f);
    const HandShape moved = hand_shape_after_sliders(*point, curl, 0.96f, 0.25f);
    const float expected[5] = {1, 0.2f, 1, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(moved.curls[size_t(i)], expected[i], 1e-6f) << i;
    EXPECT_EQ(moved.spread, 0.25f);
    EXPECT_EQ(hand_shape_for(790)->curls[0], 1.0f);
    EXPECT_EQ(hand_shape_for(791)->spread, 0.6f);
    EXPECT_EQ(hand_shape_for(793), nullptr);
}
