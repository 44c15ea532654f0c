#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnwick/import/skeleton_clips.h"

using namespace tarnwick;

TEST(SkeletonClips, FrameGridAndDuration) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double span;
        uint32_t frames;
        float duration;
    } cases[] = {
        {0, 1, 0},          {-5, 1, 0},           {nan, 1, 0},        {1.0, 31, 1.0f},
        {901, 18001, 600},  {inf, 18001, 600},    {1e300, 18001, 600}, {0.05, 2, 1.0f / 30},
        // A float key time a hair below its frame (0.7f is 0.699999988).
        {double(0.7f), 22, 0.7f}, {double(clip_duration(18001)), 18001, 600}, {0.0999, 3, 2.0f / 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clip_frame_count(c.span), c.frames) << c.span;
        EXPECT_FLOAT_EQ(clip_duration(c.frames), c.duration) << c.span;
    }
}

TEST(SkeletonClips, RestClipRepeatsTheRestPoses) {
    std::vector<Bone> bones(2);
    bones[0].rest.translation = {1, 2, 3};
    bones[1].rest.rotation = {0, 1, 0, 0};
    AnimClip clip = make_rest_clip("Take", 3, bones);
    EXPECT_EQ(clip.name, "Take");
    EXPECT_EQ(clip.frame_count, 3u);
    EXPECT_EQ(clip.bone_count, 0u);
    EXPECT_EQ(clip.root_motion_bone, -1);
    ASSERT_EQ(clip.poses.size(), 6u);
    for (uint32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(clip.poses[f * 2].translation.y, 2);
        EXPECT_EQ(clip.poses[f * 2 + 1].rotation.y, 1);
    }
    EXPECT_TRUE(make_rest_clip("none", 0, bones).poses.empty());
}

TEST(SkeletonClips, BudgetSkipsAClipThatDoesNotFitAndAdmitsALaterOne) {
    ClipBudget budget;
    EXPECT_TRUE(budget.admit(60000, 100));
    EXPECT_EQ(budget.remaining(), 710886u);
    EXPECT_FALSE(budget.admit(10000, 100));
    EXPECT_EQ(budget.remaining(), 710886u);
    EXPECT_TRUE(budget.admit(7000, 100));
    EXPECT_EQ(budget.remaining(), 10886u);
    // A product past 64 bits is refused, not wrapped.
    EXPECT_FALSE(budget.admit(uint64_t(1) << 40, uint64_t(1) << 40));
}

TEST(SkeletonClips, BonesAreAncestorsOfTheSeedsSortedByDepth) {
    // 0 is the top; 1 and 2 its children; 3 below 2; 4 below 3; 5 stands alone.
    const std::vector<int32_t> parents = {-1, 0, 0, 2, 3, -1};
    SkeletonGraph graph{uint32_t(parents.size()), [&](uint32_t n) { return parents[n]; }};
    const uint32_t seeds[] = {4, 1, 9};  // 9 lies outside the graph
    BoneOrder order = order_bones(graph, seeds);
    // Discovery 4, 3, 2, 0, 1; by depth 0 (1), 2 and 1 (2, in discovery order), 3, 4.
    EXPECT_EQ(order.nodes, (std::vector<uint32_t>{0, 2, 1, 3, 4}));
    EXPECT_EQ(order.node_to_bone, (std::vector<int32_t>{0, 2, 1, 3, 4, -1}));
    EXPECT_EQ(bone_parent(graph, order, 0), -1);
    EXPECT_EQ(bone_parent(graph, order, 3), 1);  // node 3's parent is node 2, bone 1
    EXPECT_EQ(bone_of_node(graph, order, 4), 4);
    EXPECT_EQ(bone_of_node(graph, order, 5), -1);
    EXPECT_EQ(bone_of_node(graph, order, 17), -1);
}

TEST(SkeletonClips, CyclesEndTheWalk) {
    const std::vector<int32_t> parents = {1, 2, 0, 2};
    SkeletonGraph graph{4, [&](uint32_t n) { return parents[n]; }};
    const uint32_t seeds[] = {3};
    BoneOrder order = order_bones(graph, seeds);
    EXPECT_EQ(order.nodes.size(), 4u);
    // Every bone's parent precedes it or the bone is a root.
    for (uint32_t b = 0; b < order.nodes.size(); ++b) EXPECT_LT(bone_parent(graph, order, b), int32_t(b));
    const std::vector<int32_t> no_bones(4, -1);
    BoneOrder empty{{}, no_bones};
    EXPECT_EQ(bone_of_node(graph, empty, 3), -1);
}

TEST(SkeletonClips, AHugeSeedSetKeepsTheShallowestBones) {
    const uint32_t n = 70000;
    SkeletonGraph graph{n, [](uint32_t node) { return node == 0 ? -1 : 0; }};
    std::vector<uint32_t> seeds;
    for (uint32_t i = 1; i < n; ++i) seeds.push_back(i);
    BoneOrder order = order_bones(graph, seeds);
    ASSERT_EQ(order.nodes.size(), max_skeleton_bones);
    EXPECT_EQ(order.nodes[0], 0u);
    EXPECT_EQ(order.nodes[1], 1u);
    EXPECT_EQ(order.nodes.back(), 65534u);
    EXPECT_EQ(order.node_to_bone[65535], -1);
}

TEST(SkeletonClips, SkinInfluenceKeepsFourAndNormalises) {
    const SourceWeight five[] = {{1, 0.4f}, {2, 0.3f}, {3, 0.2f}, {4, 0.05f}, {5, 0.05f}};
    SkinInfluence s = make_skin_influence(five, false);
    EXPECT_EQ(s.bones[3], 4);
    EXPECT_NEAR(s.weights[0], 0.4f / 0.95f, 1e-6f);
    EXPECT_NEAR(s.weights[3], 0.05f / 0.95f, 1e-6f);

    const SourceWeight mixed[] = {{-1, 0.5f}, {7, 0.0f}, {8, 0.25f}};
    SkinInfluence kept_zero = make_skin_influence(mixed, false);
    EXPECT_EQ(kept_zero.bones[0], 7);
    EXPECT_EQ(kept_zero.bones[1], 8);
    EXPECT_FLOAT_EQ(kept_zero.weights[1], 1.0f);
    SkinInfluence positive = make_skin_influence(mixed, true);
    EXPECT_EQ(positive.bones[0], 8);
    EXPECT_FLOAT_EQ(positive.weights[0], 1.0f);
    EXPECT_EQ(positive.bones[1], 0);
    EXPECT_EQ(positive.weights[1], 0);

    const SourceWeight zeros[] = {{2, 0.0f}};
    EXPECT_EQ(make_skin_influence(zeros, false).weights[0], 0);
}
