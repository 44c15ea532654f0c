#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "rig/fit/fit_fixtures.h"
#include "rig/skin/skin_fixtures.h"
#include "tarnwick/rig/fit/autorig.h"
#include "tarnwick/rig/fit/joint_edit.h"
#include "tarnwick/scene/joints.h"

using namespace tarnwick;
using namespace tw_fit_test;
using namespace tw_skin_test;

namespace {

// A chain root -> a -> b -> c up the y axis, plus hand_l / hand_r and
// foot_l / foot_r pairs under the root; a whole-skeleton clip of 30 frames,
// a clip bound to bones 1..2, influences on b and c, and a node over all
// bones.
Scene chain_scene() {
    Scene s = box_scene({-0.5f, 0, -0.2f}, {0.5f, 2, 0.2f});
    const int32_t root = add_test_bone(s, "root", -1, {0, 0, 0});
    const int32_t a = add_test_bone(s, "a", root, {0, 0.5f, 0});
    const int32_t b = add_test_bone(s, "b", a, {0, 1.0f, 0});
    add_test_bone(s, "c", b, {0, 1.5f, 0});
    add_test_bone(s, "hand_l", root, {0.4f, 1.2f, 0});
    add_test_bone(s, "hand_r", root, {-0.3f, 1.1f, 0.05f});
    add_test_bone(s, "foot_l", root, {0.2f, 0.05f, 0});
    add_test_bone(s, "foot_r", root, {-0.2f, 0.05f, 0});
    AnimClip whole;
    whole.frame_count = 30;
    whole.poses = SharedVec<BonePose>(std::vector<BonePose>(30 * s.bones.size()));
    whole.root_motion_bone = 3;
    AnimClip part;
    part.frame_count = 2;
    part.first_bone = 1;
    part.bone_count = 2;
    part.poses = SharedVec<BonePose>(std::vector<BonePose>(4));
    s.clips = {whole, part};
    std::vector<SkinInfluence> skin(s.positions.size());
    for (SkinInfluence& inf : skin) {
        inf.bones[0] = 2;
        inf.weights[0] = 0.5f;
        inf.bones[1] = 3;
        inf.weights[1] = 0.5f;
    }
    s.skin = SharedVec<SkinInfluence>(std::move(skin));
    SceneNode node;
    node.bone_count = uint32_t(s.bones.size());
    s.nodes = {node};
    return s;
}

float gap(const Vec3& a, const Vec3& b) { return distance(a, b); }

}  // namespace

TEST(JointEdit, AddBoneGrowsWholeSkeletonClipsAndNodes) {
    struct Case {
        int32_t parent;
        int32_t want;
    };
    const Case cases[] = {{-1, -1}, {8, -1}, {3, 8}};
    for (const Case& c : cases) {
        Scene s = chain_scene();
        const uint64_t revision = s.revision;
        const int32_t added = add_bone(s, c.parent, "tip", {0, 1.8f, 0});
        EXPECT_EQ(added, c.want) << c.parent;
        if (added < 0) {
            EXPECT_EQ(s.bones.size(), 8u);
            EXPECT_EQ(s.revision, revision);
            continue;
        }
        EXPECT_EQ(s.revision, revision + 1);
        EXPECT_NEAR(gap(bone_world_position(s, added), {0, 1.8f, 0}), 0, 1e-5f);
        EXPECT_EQ(s.clips[0].poses.size(), 30u * 9u);
        for (uint32_t f = 0; f < 30; ++f) EXPECT_NEAR(s.clips[0].poses[f * 9 + 8].translation.y, 0.3f, 1e-5f);
        EXPECT_EQ(s.clips[1].poses.size(), 4u);
        EXPECT_EQ(s.nodes[0].bone_count, 9u);
    }
}

TEST(JointEdit, RemoveBoneReparentsAndRenumbers) {
    Scene root_try = chain_scene();
    EXPECT_FALSE(remove_bone(root_try, 0));
    EXPECT_FALSE(remove_bone(root_try, 99));

    Scene s = chain_scene();
    const Vec3 c_before = bone_world_position(s, 3);
    ASSERT_TRUE(remove_bone(s, 2));  // b, the middle of the chain
    ASSERT_EQ(s.bones.size(), 7u);
    EXPECT_EQ(s.bones[2].name, "c");
    EXPECT_EQ(s.bones[2].parent, 1);  // c now hangs from a
    EXPECT_NEAR(gap(bone_world_position(s, 2), c_before), 0, 1e-5f);
    EXPECT_EQ(s.bones[3].parent, 0);
    // b's weight went to a, c's index came down by one.
    EXPECT_EQ(s.skin[0].bones[0], 1);
    EXPECT_EQ(s.skin[0].bones[1], 2);
    EXPECT_EQ(s.clips[0].poses.size(), 30u * 7u);
    EXPECT_EQ(s.clips[0].root_motion_bone, 2);
    EXPECT_EQ(s.clips[1].bone_count, 1u);
    EXPECT_EQ(s.clips[1].poses.size(), 2u);
    EXPECT_EQ(s.nodes[0].bone_count, 7u);

    // A clip bound past the removed bone moves its first bone down.
    Scene t = chain_scene();
    t.clips[1].first_bone = 5;
    ASSERT_TRUE(remove_bone(t, 2));
    EXPECT_EQ(t.clips[1].first_bone, 4u);
    EXPECT_EQ(t.clips[1].poses.size(), 4u);
}

TEST(JointEdit, AxisMirrorAndCentre) {
    Scene s = chain_scene();
    const Vec3 ax = joint_axis(s, 2);  // from a to c through b
    EXPECT_NEAR(ax.y, 1.0f, 1e-5f);
    const Vec3 leaf = joint_axis(s, 3);
    EXPECT_NEAR(leaf.y, 0.5f, 1e-5f);

    EXPECT_FALSE(mirror_joint(s, 1));  // no mirror
    // The feet fix the middle plane x = 0: hand_r goes to hand_l's image.
    ASSERT_TRUE(mirror_joint(s, s.bone_index("hand_l")));
    const Vec3 r = bone_world_position(s, s.bone_index("hand_r"));
    EXPECT_NEAR(r.x, -0.4f, 1e-5f);
    EXPECT_NEAR(r.y, 1.2f, 1e-5f);

    // A joint off to one side moves towards the middle of the section.
    Scene c = chain_scene();
    c.place_bone_world(2, {0.3f, 1.0f, 0.1f}, false);
    ASSERT_TRUE(centre_joint(c, 2));
    const Vec3 p = bone_world_position(c, 2);
    EXPECT_LT(std::fabs(p.x), 0.25f);
    EXPECT_FALSE(centre_joint(c, 99));
}

// A fitted figure's elbow dragged off: Refit puts it back where the fit puts
// it on the same mesh, and leaves the hand where it was.
TEST(JointEdit, RefitPutsAMovedJointBackWhereTheFitPutsIt) {
    std::optional<Scene> man = unrigged_sample(kDraco, kCesiumMan);
    if (!man) GTEST_SKIP() << kCesiumMan << " not in the sample cache";
    AutorigReport report;
    ASSERT_TRUE(fit_biped_guided(*man, &report, AutorigRequest{})) << report.message;
    const int32_t elbow = man->bone_index("lowerarm_l"), hand = man->bone_index("hand_l");
    ASSERT_GE(elbow, 0);
    ASSERT_GE(hand, 0);
    const Vec3 fitted = bone_world_position(*man, elbow);
    const Vec3 hand_at = bone_world_position(*man, hand);
    const float off = 0.1f * std::max(report.height, 1e-3f);
    ASSERT_TRUE(man->place_bone_world(elbow, {fitted.x + off, fitted.y - off, fitted.z + off}, false));
    ASSERT_GT(gap(bone_world_position(*man, elbow), fitted), 0.5f * off);

    ASSERT_TRUE(refit_joint(*man, elbow, AutorigRequest{}));
    EXPECT_LT(gap(bone_world_position(*man, elbow), fitted), 1e-3f * std::max(report.height, 1.0f));
    EXPECT_LT(gap(bone_world_position(*man, hand), hand_at), 1e-4f) << "the hand moved with the elbow";
}

TEST(JointEdit, RefitFindsNoShapeBoneInTheBiped) {
    Scene s = chain_scene();
    s.bones[2].name = "limb_0_1";
    EXPECT_FALSE(refit_joint(s, 2, AutorigRequest{}));
    EXPECT_FALSE(refit_joint(s, -1, AutorigRequest{}));
}
