// The window's light and pose tests: a light counts as lit from a luminance
// of 0.02 times its intensity, and a pose is the rest pose only when every
// bone sits exactly at its rest transform.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer_window/state/small_predicates.h"

namespace tarnwick::dopus {
namespace {

// The colour's channels are weighted before the intensity is applied: pure blue weighs about
// 0.072, so 0.25 gives 0.018 and stays unlit, while green at only 0.03 gives 0.021 and is lit. The
// limit itself counts as lit. A NaN luminance fails every ordered comparison, so the check has to
// accept on "at least 0.02"; rejecting on "below 0.02" would let NaN through as lit.
TEST(SmallPredicates, ALightIsLitFromALuminanceOfTwoHundredths) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* what;
        Vec3 colour;
        float intensity;
        bool lit;
    } cases[] = {
        {"white at 1", {1, 1, 1}, 1, true},
        {"white at exactly 0.02", {1, 1, 1}, 0.02f, true},
        {"white at 0.0199", {1, 1, 1}, 0.0199f, false},
        {"pure blue at 0.25 (0.018)", {0, 0, 1}, 0.25f, false},
        {"pure green at 0.03 (0.021)", {0, 1, 0}, 0.03f, true},
        {"a negative intensity is none", {1, 1, 1}, -5, false},
        {"a NaN intensity is none", {1, 1, 1}, nan, false},
        {"black at any intensity", {0, 0, 0}, 1000, false},
    };
    for (const auto& c : cases) {
        SceneLight light;
        light.color = c.colour;
        light.intensity = c.intensity;
        EXPECT_EQ(light_is_lit(light), c.lit) << c.what;
    }
}

TEST(SmallPredicates, APoseEqualsTheBindOnlyBoneForBoneExactly) {
    std::vector<Bone> bones(2);
    bones[0].rest.translation = {0, 1, 0};
    bones[1].rest.translation = {0, 0.5f, 0};
    // A quarter turn about z, with w last. Rounding does no harm here, because the matching pose
    // below copies these same floats.
    bones[1].rest.rotation = {0, 0, 0.7071068f, 0.7071068f};
    const std::vector<BonePose> rest = {bones[0].rest, bones[1].rest};
    EXPECT_TRUE(pose_equals_bind(rest, bones));

    std::vector<BonePose> nudged = rest;
    // The next float above 0.5 is about 0.00000006 away, so a comparison with any usual tolerance
    // would miss it.
    nudged[1].translation.y = std::nextafter(0.5f, 1.0f);
    EXPECT_FALSE(pose_equals_bind(nudged, bones)) << "one float step is a pose";
    std::vector<BonePose> signed_zero = rest;
    // Differs from 0 in its sign bit but compares equal, so a bytewise comparison would fail here.
    signed_zero[0].translation.x = -0.0f;
    EXPECT_TRUE(pose_equals_bind(signed_zero, bones)) << "-0 is 0";
    std::vector<BonePose> not_a_number = rest;
    // NaN is unequal even to itself, so a pose holding one can't match any rest transform.
    not_a_number[0].scale.z = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(pose_equals_bind(not_a_number, bones));
    // The one bone given does match; the differing count alone must refuse it.
    EXPECT_FALSE(pose_equals_bind(std::vector<BonePose>{rest[0]}, bones)) << "a pose short of a bone";
}

}  // namespace
}  // namespace tarnwick::dopus
