#include <gtest/gtest.h>

#include "rig/fit/fit_fixtures.h"
#include "rig/skin/skin_fixtures.h"
#include "tarnwick/rig/fit/digit_chains.h"

using namespace tarnwick;
using namespace tw_fit_test;
using namespace tw_skin_test;

namespace {

constexpr float kHeight = 1.7f;

// A hand at the origin pointing +x: `fingers` separate digits side by side
// across z, each of `phalanges` capsules in a row with small gaps between
// them, behind a palm block (not elongated) at x < 0.
Scene hand_scene(int fingers, int phalanges) {
    Scene s;
    add_box(s, {-0.06f, -0.01f, -0.06f}, {0.0f, 0.01f, 0.06f});
    for (int f = 0; f < fingers; ++f) {
        const float z = -0.05f + 0.025f * float(f);
        for (int k = 0; k < phalanges; ++k) {
            const float x0 = 0.03f + 0.05f * float(k);
            add_capsule(s, {x0, 0, z}, {x0 + 0.035f, 0, z}, 0.006f, 8, 2);
        }
    }
    finish_bounds(s);
    return s;
}

}  // namespace

TEST(DigitChains, CropKeepsOnlyTrianglesInsideAndAhead) {
    Scene s;
    add_triangle(s, {0.1f, 0, 0}, {0.2f, 0, 0}, {0.1f, 0.1f, 0});     // inside
    add_triangle(s, {0.1f, 0, 0}, {2.0f, 0, 0}, {0.1f, 0.1f, 0});     // a corner beyond the radius
    add_triangle(s, {-0.1f, 0, 0}, {0.2f, 0, 0}, {0.1f, 0.1f, 0});    // a corner behind the plane
    add_triangle(s, {-0.01f, 0, 0}, {0.2f, 0, 0}, {0.1f, 0.2f, 0});   // within 0.02 radius behind
    finish_bounds(s);
    const Scene r = crop_near_point(s, {0, 0, 0}, {1, 0, 0}, 1.0f);
    EXPECT_EQ(r.indices.size(), 6u);
    EXPECT_EQ(r.positions.size(), 6u);
    EXPECT_FLOAT_EQ(r.bounds.min_x, -0.01f);
}

TEST(DigitChains, PiecesGiveOneChainPerFingerOfTwoSegments) {
    struct Case {
        int fingers, phalanges;
        size_t chains;
    };
    const Case cases[] = {
        {5, 2, 5},  // five fingers of two pieces each
        {6, 3, 5},  // more than five: the five longest
        {5, 1, 0},  // single pieces never link: one knuckle each
        {2, 2, 0},  // four elongated pieces are too few
    };
    for (const Case& c : cases) {
        const Scene s = hand_scene(c.fingers, c.phalanges);
        const std::vector<DigitChain> chains = digit_chains_from_pieces(s, {0, 0, 0}, {1, 0, 0}, 0.13f * kHeight, kHeight);
        EXPECT_EQ(chains.size(), c.chains) << c.fingers << "x" << c.phalanges;
        for (size_t i = 1; i < chains.size(); ++i) EXPECT_GE(polyline_length(chains[i - 1]), polyline_length(chains[i]));
        for (const DigitChain& ch : chains) {
            EXPECT_GE(ch.knuckles.size(), 2u);
            EXPECT_LE(ch.knuckles.size(), 3u);
        }
    }
}

TEST(DigitChains, ManyHairCardsAreCutToTheLongestSegments) {
    // 400 thin strips in the crop: the linking sees only the longest 64.
    Scene s = hand_scene(5, 2);
    for (int i = 0; i < 400; ++i) {
        const float y = 0.05f + 0.002f * float(i % 20), z = -0.1f + 0.01f * float(i / 20);
        add_triangle(s, {0.01f, y, z}, {0.05f, y, z}, {0.01f, y + 0.0005f, z});
    }
    finish_bounds(s);
    const std::vector<DigitChain> chains = digit_chains_from_pieces(s, {0, 0, 0}, {1, 0, 0}, 0.13f * kHeight, kHeight);
    EXPECT_LE(chains.size(), 5u);
}

TEST(DigitChains, PointAtWalksThePolylineAndBehindTheBase) {
    DigitChain c;
    c.points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 2, 0}};
    struct Case {
        float x;
        Vec3 want;
    };
    const Case cases[] = {{-0.5f, {-0.5f, 0, 0}}, {0.5f, {0.5f, 0, 0}}, {2.0f, {1, 1, 0}}, {9.0f, {1, 2, 0}}};
    for (const Case& k : cases) {
        const Vec3 p = c.point_at(k.x, {1, 0, 0});
        EXPECT_NEAR(p.x, k.want.x, 1e-6f) << k.x;
        EXPECT_NEAR(p.y, k.want.y, 1e-6f) << k.x;
    }
    EXPECT_FLOAT_EQ(polyline_length(c), 3.0f);
}

TEST(DigitChains, KnucklesOverwriteTheComputedJoints) {
    DigitChain c;
    c.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}};
    c.knuckles = {{0, 0, 0}, {2, 0, 0}};
    Vec3 finger[3] = {};
    c.snap_to_knuckles(finger, false);
    EXPECT_FLOAT_EQ(finger[0].x, 0.0f);
    EXPECT_FLOAT_EQ(finger[1].x, 2.0f);
    EXPECT_FLOAT_EQ(finger[2].x, 2.0f + 0.55f * 2.0f);  // 55% on to the tip
    Vec3 thumb[3] = {};
    c.snap_to_knuckles(thumb, true);
    EXPECT_FLOAT_EQ(thumb[0].x, -1.0f);  // one first-piece length behind
    EXPECT_FLOAT_EQ(thumb[1].x, 0.0f);
    EXPECT_FLOAT_EQ(thumb[2].x, 2.0f);
    DigitChain none;
    Vec3 kept[3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    none.snap_to_knuckles(kept, false);
    EXPECT_FLOAT_EQ(kept[0].x, 7.0f);
}

TEST(DigitChains, AddDigitsGrowsFiveFingersOnceAndStopsAtTheBoneLimit) {
    Scene s = hand_scene(5, 2);
    const int32_t root = add_test_bone(s, "root", -1, {-0.5f, 0, 0});
    const int32_t fore = add_test_bone(s, "lowerarm_l", root, {-0.3f, 0, 0});
    add_test_bone(s, "hand_l", fore, {0, 0, 0});
    const uint64_t revision = s.revision;
    EXPECT_EQ(s.add_digits(kHeight), 15u);
    EXPECT_EQ(s.revision, revision + 1);
    for (const char* name : {"thumb_01_l", "index_03_l", "middle_02_l", "ring_01_l", "pinky_03_l"})
        EXPECT_GE(s.bone_index(name), 0) << name;
    EXPECT_EQ(s.bones[size_t(s.bone_index("index_01_l"))].parent, s.bone_index("hand_l"));
    EXPECT_EQ(s.bones[size_t(s.bone_index("index_02_l"))].parent, s.bone_index("index_01_l"));
    // A second call finds index_01_l and adds nothing.
    EXPECT_EQ(s.add_digits(kHeight), 0u);
    EXPECT_EQ(s.revision, revision + 1);
    EXPECT_EQ(s.add_digits(0), 0u);

    // A skeleton two bones short of the 16-bit limit gets no half digit.
    Scene full = hand_scene(5, 2);
    const int32_t r2 = add_test_bone(full, "root", -1, {-0.5f, 0, 0});
    const int32_t f2 = add_test_bone(full, "lowerarm_l", r2, {-0.3f, 0, 0});
    const int32_t h2 = add_test_bone(full, "hand_l", f2, {0, 0, 0});
    while (full.bones.size() < max_skeleton_bones - 2) full.bones.push_back(full.bones[size_t(h2)]);
    full.bones.back().name = "filler";
    EXPECT_EQ(full.add_digits(kHeight), 0u);
    EXPECT_EQ(full.bones.size(), size_t(max_skeleton_bones - 2));
}

TEST(DigitChains, SlicesFollowFingersOfOnePieceAndSkipAMitten) {
    // Five whole fingers (one capsule each) reaching out of the palm block:
    // the piece finder sees no linked segments, the slices see five blobs.
    Scene hand;
    add_box(hand, {-0.06f, -0.01f, -0.07f}, {0.01f, 0.01f, 0.07f});
    for (int f = 0; f < 5; ++f) {
        const float z = -0.056f + 0.028f * float(f);
        add_capsule(hand, {0.0f, 0, z}, {0.09f, 0, z}, 0.008f, 12, 3);
    }
    finish_bounds(hand);
    EXPECT_TRUE(digit_chains_from_pieces(hand, {0, 0, 0}, {1, 0, 0}, 0.13f * kHeight, kHeight).empty());
    const std::vector<DigitChain> chains = digit_chains_from_slices(hand, {0, 0, 0}, {1, 0, 0}, 0.13f * kHeight, kHeight);
    EXPECT_EQ(chains.size(), 5u);
    for (const DigitChain& c : chains) {
        EXPECT_GE(c.points.size(), 4u);
        EXPECT_TRUE(c.knuckles.empty());
    }
    // A mitten: one blob in every slice.
    Scene mitten;
    add_box(mitten, {0.0f, -0.01f, -0.07f}, {0.1f, 0.01f, 0.07f});
    finish_bounds(mitten);
    EXPECT_TRUE(digit_chains_from_slices(mitten, {0, 0, 0}, {1, 0, 0}, 0.13f * kHeight, kHeight).empty());
}
