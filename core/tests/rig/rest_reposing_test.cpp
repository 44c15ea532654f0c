// Lowering the arms into a new rest pose: a hand-built T-posed humanoid with
// a skinned vertex per arm bone, and draco's CesiumMan with its bones named
// through the shape guess.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "rig/fit/fit_fixtures.h"
#include "rig/rig_fixtures.h"
#include "tarnwick/rig/rest_reposing.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

using namespace tarnwick;

namespace {

Vec3 joint_of(const Scene& s, const char* name) {
    return mat4_inverse(s.bones[size_t(s.bone_index(name))].inverse_bind).translation();
}

SkinInfluence one_bone(uint16_t bone) {
    SkinInfluence i;
    i.bones[0] = bone;
    i.weights[0] = 1;
    return i;
}

// The humanoid with one vertex at each hand joint (weighted to the hand),
// one halfway along the left upper arm weighted half to it and half to
// spine_03, one at the pelvis and one with no weight at all.
Scene skinned_humanoid() {
    Scene s = tw_rig_test::humanoid_scene();
    const Vec3 hl = joint_of(s, "hand_l"), hr = joint_of(s, "hand_r");
    const Vec3 ul = joint_of(s, "upperarm_l"), ll = joint_of(s, "lowerarm_l");
    const Vec3 mid{(ul.x + ll.x) / 2, (ul.y + ll.y) / 2, (ul.z + ll.z) / 2};
    SkinInfluence half;
    half.bones[0] = uint16_t(s.bone_index("upperarm_l"));
    half.bones[1] = uint16_t(s.bone_index("spine_03"));
    half.weights[0] = half.weights[1] = 0.5f;
    s.positions = SharedVec<Vec3>(std::vector<Vec3>{hl, hr, mid, joint_of(s, "pelvis"), {0.2f, 1.3f, 0.1f}});
    s.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>{
        one_bone(uint16_t(s.bone_index("hand_l"))), one_bone(uint16_t(s.bone_index("hand_r"))), half,
        one_bone(uint16_t(s.bone_index("pelvis"))), SkinInfluence{}});
    tw_fit_test::finish_bounds(s);
    return s;
}

float distance(const Vec3& a, const Vec3& b) { return tw_fit_test::distance(a, b); }

}  // namespace

TEST(LowerArms, TurnsBothArmsDownAboutTheShouldersAndRebindsTheRest) {
    const Scene before = skinned_humanoid();
    Scene s = before;
    lower_arms(s, 30);
    const Vec3 shoulder_l = joint_of(before, "upperarm_l"), shoulder_r = joint_of(before, "upperarm_r");
    for (size_t v : {size_t(0), size_t(1)}) {
        const Vec3 shoulder = v == 0 ? shoulder_l : shoulder_r;
        const Vec3 a = before.positions[v], b = s.positions[v];
        // The same distance from the shoulder, 30 degrees lower.
        EXPECT_NEAR(distance(a, shoulder), distance(b, shoulder), 1e-4f);
        const float reach = distance(a, shoulder);
        EXPECT_NEAR(b.y, shoulder.y - reach * std::sin(3.1415927f / 6), 1e-4f) << v;
        EXPECT_NEAR(std::fabs(b.x - shoulder.x), reach * std::cos(3.1415927f / 6), 1e-4f) << v;
    }
    // Half the weight on the arm: halfway between the old and the turned place.
    const Vec3 ul = joint_of(before, "upperarm_l");
    const Vec3 p = before.positions[2];
    const float r = p.x - ul.x;
    const Vec3 turned{ul.x + r * std::cos(3.1415927f / 6), ul.y - r * std::sin(3.1415927f / 6), p.z};
    EXPECT_NEAR(s.positions[2].x, (p.x + turned.x) / 2, 1e-4f);
    EXPECT_NEAR(s.positions[2].y, (p.y + turned.y) / 2, 1e-4f);
    // The pelvis vertex and the unweighted one stay; weights are untouched.
    EXPECT_EQ(s.positions[3].y, before.positions[3].y);
    EXPECT_EQ(s.positions[4].x, before.positions[4].x);
    for (size_t v = 0; v < s.skin.size(); ++v)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(s.skin[v].weights[k], before.skin[v].weights[k]);
    // The new rest pose is the bind pose: the hand joints sit on their
    // vertices again, and every skinning matrix of the rest is the identity.
    EXPECT_NEAR(distance(joint_of(s, "hand_l"), s.positions[0]), 0, 1e-4f);
    EXPECT_NEAR(distance(joint_of(s, "hand_r"), s.positions[1]), 0, 1e-4f);
    EXPECT_NEAR(s.bounds.min_y, std::fmin(s.positions[0].y, s.positions[3].y), 1e-6f);
}

TEST(LowerArms, ZeroDegreesKeepsTheShapeAndTwiceTurnsTwice) {
    const Scene before = skinned_humanoid();
    Scene zero = before;
    lower_arms(zero, 0);
    for (size_t v = 0; v < before.positions.size(); ++v)
        EXPECT_NEAR(distance(zero.positions[v], before.positions[v]), 0, 1e-5f);
    Scene twice = before;
    lower_arms(twice, 20);
    lower_arms(twice, 25);
    Scene once = before;
    lower_arms(once, 45);
    // Rigidly carried vertices end where one turn by the sum puts them (the
    // half-weighted one blends twice, so it does not).
    for (size_t v : {size_t(0), size_t(1), size_t(3), size_t(4)})
        EXPECT_NEAR(distance(twice.positions[v], once.positions[v]), 0, 1e-4f) << v;
}

TEST(LowerArms, SkipsArmsWithoutAChildOrPointingStraightDown) {
    Scene s = skinned_humanoid();
    // The left forearm goes (its hand with it): the left upper arm has no child.
    const int32_t lower = s.bone_index("lowerarm_l");
    for (Bone& b : s.bones)
        if (b.name == "lowerarm_l" || b.name == "hand_l") b.name = "x";
    s.bones[size_t(lower)].parent = -1;  // no longer under the upper arm
    for (Bone& b : s.bones)
        if (b.parent == lower) b.parent = -1;
    const Scene before = s;
    lower_arms(s, 30);
    EXPECT_NE(s.positions[1].y, before.positions[1].y);  // the right arm turned
    // An arm hanging straight down: the right forearm under the shoulder.
    Scene down = skinned_humanoid();
    down.bones[size_t(down.bone_index("lowerarm_r"))].rest.translation = {0, -0.3f, 0};
    down.bones[size_t(down.bone_index("hand_r"))].rest.translation = {0, -0.25f, 0};
    const Vec4 rotation = down.bones[size_t(down.bone_index("upperarm_r"))].rest.rotation;
    lower_arms(down, 30);
    const Vec4 after = down.bones[size_t(down.bone_index("upperarm_r"))].rest.rotation;
    EXPECT_EQ(after.x, rotation.x);
    EXPECT_EQ(after.w, rotation.w);
}

TEST(LowerArms, CesiumManHandsGoLowerAndWeightsStay) {
    std::optional<Scene> man = tw_fit_test::named_sample_skeleton(tw_fit_test::kDraco, tw_fit_test::kCesiumMan);
    if (!man) GTEST_SKIP() << "CesiumMan is not in the sample cache (run tools/fetch-model-samples.sh)";
    ASSERT_GE(man->bone_index("hand_l"), 0);
    const Scene before = *man;
    Scene zero = before;
    lower_arms(zero, 0);
    float moved = 0;
    for (size_t v = 0; v < before.positions.size(); ++v)
        moved = std::fmax(moved, distance(zero.positions[v], before.positions[v]));
    EXPECT_LT(moved, 1e-4f * (before.bounds.max_y - before.bounds.min_y));
    Scene low = before;
    lower_arms(low, 30);
    EXPECT_LT(joint_of(low, "hand_l").y, joint_of(before, "hand_l").y);
    EXPECT_LT(joint_of(low, "hand_r").y, joint_of(before, "hand_r").y);
    ASSERT_EQ(low.skin.size(), before.skin.size());
    for (size_t v = 0; v < low.skin.size(); ++v)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(low.skin[v].weights[k], before.skin[v].weights[k]);
}
