// The skinning helpers as tables over small requests, and the skeleton
// overlay's two pipelines made on the real device.
#include <gtest/gtest.h>

#include <vector>

#include "gpu_test_support.h"
#include "passes/overlay/skeleton.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::GpuTest;

TEST(SkinScratch, OneEntryAtLeast) {
    for (const auto& [bones, entries] : {std::pair{0u, 1u}, {1u, 1u}, {7u, 7u}}) {
        const Skin_Scratch s = skin_scratch_make(bones);
        EXPECT_EQ(s.joints.size(), entries);
        EXPECT_EQ(s.bones.size(), entries);
    }
}

// Two bones: bone 0 the identity, bone 1 a move by +10 in x (stored as four
// columns of three). Three vertices.
struct Skin_Request {
    std::vector<float> positions = {0, 0, 0, 1, 2, 3, -1, -1, -1};
    std::vector<wire::BoneRecord> bones;
    std::vector<wire::SkinVertex> skin;
    Request_View view() {
        Request_View r{};
        r.positions = positions;
        r.bones = bones;
        r.skin = skin;
        return r;
    }
    Skin_Request() {
        wire::BoneRecord identity;
        const float columns[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        std::copy(std::begin(columns), std::end(columns), identity.inverse_bind);
        wire::BoneRecord moved = identity;
        moved.inverse_bind[9] = 10.0f;
        bones = {identity, moved};
        skin.assign(3, wire::SkinVertex{});
    }
};

TEST(SkinBoneBoxes, BoxesFollowTheWeightedBones) {
    Skin_Request r;
    r.skin[0] = {{0, 0, 0, 0}, {255, 0, 0, 0}};
    r.skin[1] = {{1, 0, 0, 0}, {200, 0, 0, 0}};
    r.skin[2] = {{0, 1, 0, 0}, {100, 100, 0, 0}};
    const Bone_Boxes b = skin_bone_boxes(r.view());
    ASSERT_EQ(b.boxes.size(), 2u);
    EXPECT_FALSE(b.unbound);
    EXPECT_EQ(b.boxes[0], (Bone_Box{-1, -1, -1, 0, 0, 0}));
    EXPECT_EQ(b.boxes[1], (Bone_Box{9, -1, -1, 11, 2, 3}));
}

// The skeleton's bounds with a kept scratch: made anew when it holds fewer
// matrices than bones, kept when it holds more, the same box either way.
TEST(SkeletonBounds, TheScratchGrowsToTheBonesAndTheBoxIsTheJoints) {
    Skin_Request r;
    const Request_View view = r.view();
    const Joint_Box expected = skeleton_bounds_of_request(view);
    // The bind pose: bone 1's joint undoes its inverse bind's move by +10.
    EXPECT_NEAR(expected[0], -10.0f, 1e-5f);
    EXPECT_NEAR(expected[3], 0.0f, 1e-5f);
    struct Case {
        size_t before, after;
    };
    for (const Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{5, 5}}) {
        std::vector<Joint_Matrix> scratch(c.before);
        EXPECT_EQ(skeleton_bounds_of(scratch, view), expected) << c.before;
        EXPECT_EQ(scratch.size(), c.after) << c.before;
    }
}

TEST(SkinBoneBoxes, UnboundVerticesUnusedBonesAndMismatchedSkins) {
    struct Case {
        const char* name;
        std::vector<wire::SkinVertex> skin;
        size_t boxes;
        bool unbound;
        bool bone1_empty;
    };
    const wire::SkinVertex to0{{0, 0, 0, 0}, {255, 0, 0, 0}};
    const wire::SkinVertex zero_weights{{1, 1, 1, 1}, {0, 0, 0, 0}};
    const wire::SkinVertex past_skeleton{{5, 0, 0, 0}, {255, 0, 0, 0}};
    const std::vector<Case> cases = {
        {"every vertex on bone 0", {to0, to0, to0}, 2, false, true},
        {"all weights zero", {to0, zero_weights, to0}, 2, true, true},
        {"only a bone past the skeleton", {to0, to0, past_skeleton}, 2, true, true},
        {"a skin one entry short", {to0, to0}, 0, false, false},
    };
    for (const Case& c : cases) {
        Skin_Request r;
        r.skin = c.skin;
        const Bone_Boxes b = skin_bone_boxes(r.view());
        EXPECT_EQ(b.boxes.size(), c.boxes) << c.name;
        EXPECT_EQ(b.unbound, c.unbound) << c.name;
        if (c.bone1_empty && b.boxes.size() == 2) EXPECT_EQ(b.boxes[1], empty_bone_box) << c.name;
    }
    Skin_Request none;
    none.bones.clear();
    EXPECT_TRUE(skin_bone_boxes(none.view()).boxes.empty());
}

class SkeletonPipelines : public GpuTest {};

TEST_F(SkeletonPipelines, BothDepthTestsAreMadeAndReleased) {
    Skeleton_Pass pass;
    ASSERT_EQ(skeleton_create(device(), pass), Vk_Error::None);
    EXPECT_NE(pass.layout, VK_NULL_HANDLE);
    EXPECT_NE(pass.in_front, VK_NULL_HANDLE);
    EXPECT_NE(pass.behind, VK_NULL_HANDLE);
    skeleton_pass_destroy(pass);
    EXPECT_EQ(pass.device, nullptr);
    EXPECT_EQ(pass.in_front, VK_NULL_HANDLE);
}

}  // namespace
