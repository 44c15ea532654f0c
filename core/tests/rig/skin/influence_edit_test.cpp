/*
 * Tests the editing of one vertex's bone weights: painting a bone, cutting the list down, storing
 * it and reading it back in order. Edits work on lists of InfluenceEntry, while a scene stores the
 * four fixed slots of SkinInfluence; make and influence_entries convert between them. Locks are
 * flags indexed by bone, so {0, 1} locks bone 1.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tarnwick/rig/skin/influence_edit.h"

using namespace tarnwick;

namespace {

// Fills the slots in the order given, neither sorting nor normalising. The list must not exceed
// four entries, as the index is not checked.
SkinInfluence make(std::vector<InfluenceEntry> e) {
    SkinInfluence s;
    for (size_t i = 0; i < e.size(); ++i) {
        s.bones[i] = uint16_t(e[i].bone);
        s.weights[i] = e[i].weight;
    }
    return s;
}

}  // namespace

TEST(InfluenceEdit, SetBoneWeightMakesRoomWithinTheLocks) {
    struct Case {
        const char* what;
        std::vector<InfluenceEntry> start;
        int32_t bone;
        float value;
        std::vector<uint8_t> locks;
        int32_t fallback;
        bool changed;
        std::vector<InfluenceEntry> want;  // heaviest first
    };
    // Weights have to end up summing to 1. Painting 0.7 leaves 0.3 for the others; 1.5 is cut to
    // 1, which pushes bone 3 out; -0.2 counts as 0, so bone 3 grows from 0.5 to 1. Painting 0.3 on
    // an empty vertex gives the fallback 0.7, or without one is scaled up to 1.
    const Case cases[] = {
        {"others make room", {{1, 1.0f}}, 2, 0.7f, {}, -1, true, {{2, 0.7f}, {1, 0.3f}}},
        {"a locked bone leaves no room", {{1, 1.0f}}, 2, 0.7f, {0, 1}, -1, false, {{1, 1.0f}}},
        {"the fallback takes the rest", {}, 5, 0.3f, {}, 4, true, {{4, 0.7f}, {5, 0.3f}}},
        {"no fallback: the bone takes all", {}, 5, 0.3f, {}, -1, true, {{5, 1.0f}}},
        {"clamped to the room", {{1, 0.5f}, {3, 0.5f}}, 1, 1.5f, {}, -1, true, {{1, 1.0f}}},
        {"a negative value removes the bone", {{1, 0.5f}, {3, 0.5f}}, 1, -0.2f, {}, -1, true, {{3, 1.0f}}},
        {"a locked bone is not painted", {{1, 1.0f}}, 1, 0.5f, {0, 1}, -1, false, {{1, 1.0f}}},
        {"a negative bone is not painted", {{1, 1.0f}}, -1, 0.5f, {}, -1, false, {{1, 1.0f}}},
    };
    for (const Case& c : cases) {
        SkinInfluence s = make(c.start);
        EXPECT_EQ(set_bone_weight(s, c.bone, c.value, c.locks, c.fallback), c.changed) << c.what;
        const std::vector<InfluenceEntry> got = influence_entries(s);
        ASSERT_EQ(got.size(), c.want.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].bone, c.want[i].bone) << c.what;
            EXPECT_NEAR(got[i].weight, c.want[i].weight, 1e-6f) << c.what;
        }
    }
}

TEST(InfluenceEdit, PruneCutsToFourSparingTheKeptAndLockedBones) {
    // Five unlocked: the lightest other than the kept bone goes.
    std::vector<InfluenceEntry> five = {{1, 0.3f}, {2, 0.1f}, {3, 0.2f}, {4, 0.05f}, {5, 0.35f}};
    // Bone 4 is the lightest at 0.05 but is the one to keep, so bone 2 at 0.1 goes instead.
    prune_and_normalize(five, {}, 4);
    ASSERT_EQ(five.size(), 4u);
    for (const InfluenceEntry& e : five) EXPECT_NE(e.bone, 2);
    // Four locked, the kept bone and one unlocked: the unlocked goes first,
    // then the lightest locked one.
    const std::vector<uint8_t> locks = {0, 1, 1, 1, 1, 0, 0};
    std::vector<InfluenceEntry> mix = {{1, 0.1f}, {2, 0.2f}, {3, 0.15f}, {4, 0.25f}, {5, 0.2f}, {6, 0.1f}};
    // Six entries need two cuts: bone 6 first, then bone 1, whose 0.1 is the least among the
    // locked.
    prune_and_normalize(mix, locks, 5);
    ASSERT_EQ(mix.size(), 4u);
    for (const InfluenceEntry& e : mix) {
        EXPECT_NE(e.bone, 6);
        EXPECT_NE(e.bone, 1);
    }
    // Crumbs at or below 0.001 go.
    std::vector<InfluenceEntry> crumbs = {{1, 0.001f}, {2, 0.5f}};
    prune_and_normalize(crumbs, {}, -1);
    ASSERT_EQ(crumbs.size(), 1u);
    EXPECT_FLOAT_EQ(crumbs[0].weight, 1.0f);
}

TEST(InfluenceEdit, PackComparesWithinTheTolerance) {
    SkinInfluence s = make({{1, 0.6f}, {2, 0.4f}});
    // A shift of 5e-7 counts as no change, whereas another bone with the same weight does.
    EXPECT_FALSE(pack_influence({{1, 0.6f + 5e-7f}, {2, 0.4f}}, s));
    EXPECT_TRUE(pack_influence({{1, 0.6f}, {3, 0.4f}}, s));
    EXPECT_EQ(s.bones[1], 3);
    SkinInfluence unused = make({{1, 1.0f}});
    unused.bones[3] = 9;  // a different bone in an unused slot is a change
    EXPECT_TRUE(pack_influence({{1, 1.0f}}, unused));
}

TEST(InfluenceEdit, SortedAndDominant) {
    Scene s;
    // The heavier bone 7 sits in the second slot, so taking the first slot would give the wrong
    // answer. Vertex 1 has no weights and vertex 5 lies past the end of the skin; both give -1.
    s.skin = SharedVec<SkinInfluence>(std::vector<SkinInfluence>{make({{3, 0.4f}, {7, 0.6f}}), SkinInfluence{}});
    EXPECT_EQ(dominant_bone(s, 0), 7);
    EXPECT_EQ(dominant_bone(s, 1), -1);
    EXPECT_EQ(dominant_bone(s, 5), -1);
    const SortedInfluence r = sorted_influence(s, 0);
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(r.bones[0], 7);
    EXPECT_FLOAT_EQ(r.weights[1], 0.4f);
}
