// The region scoring of two weight sets on the hand-built humanoid: one
// vertex placed near each joint of interest, the second set moved off the
// first by a known amount per vertex.
#include <gtest/gtest.h>

#include "rig/rig_fixtures.h"
#include "tarnwick/rig/skin/weight_regions.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;

namespace {

Vec3 joint_of(const Scene& s, const char* name) {
    return mat4_inverse(s.bones[size_t(s.bone_index(name))].inverse_bind).translation();
}

SkinInfluence split(uint16_t a, uint16_t b, float wa) {
    SkinInfluence i;
    i.bones[0] = a;
    i.bones[1] = b;
    i.weights[0] = wa;
    i.weights[1] = 1 - wa;
    return i;
}

struct Placed {
    Vec3 at;
    const char* bone;  // its file weight goes all to this bone
};

// Vertices at the given places, each weighted fully to its bone in the
// reference and 75/25 to that bone and the pelvis in the other scene (an L1
// distance of 0.5 per vertex, 0 on the pelvis itself).
void build(const std::vector<Placed>& rows, Scene& reference, Scene& other) {
    reference = tw_rig_test::humanoid_scene();
    std::vector<Vec3> p;
    std::vector<SkinInfluence> a, b;
    const uint16_t pelvis = uint16_t(reference.bone_index("pelvis"));
    for (const Placed& r : rows) {
        p.push_back(r.at);
        const uint16_t bone = uint16_t(reference.bone_index(r.bone));
        a.push_back(split(bone, pelvis, 1));
        b.push_back(split(bone, pelvis, 0.75f));
    }
    reference.positions = SharedVec<Vec3>(std::move(p));
    reference.skin = SharedVec<SkinInfluence>(std::move(a));
    reference.bounds.min_y = 0;
    reference.bounds.max_y = 1.8f;  // a radius of 0.18
    other = reference;
    other.skin = SharedVec<SkinInfluence>(std::move(b));
}

}  // namespace

TEST(WeightRegions, IdenticalWeightSetsScoreZeroEverywhere) {
    Scene reference, other;
    const Scene h = tw_rig_test::humanoid_scene();
    build({{joint_of(h, "upperarm_l"), "upperarm_l"}, {joint_of(h, "hand_r"), "hand_r"}, {joint_of(h, "thigh_l"), "thigh_l"}},
          reference, other);
    const RegionErrors e = weight_region_errors(reference, reference);
    EXPECT_EQ(e.all_count, 3u);
    EXPECT_GT(e.shoulder_count + e.hands_count + e.groin_count, 0u);
    for (double v : {e.all, e.shoulder, e.armpit, e.groin, e.hands}) EXPECT_EQ(v, 0.0);
}

TEST(WeightRegions, EachVertexCountsInTheRegionsItsPlaceAndBoneSay) {
    const Scene h = tw_rig_test::humanoid_scene();
    const Vec3 shoulder = joint_of(h, "upperarm_l"), hip = joint_of(h, "thigh_l");
    struct Row {
        const char* what;
        Placed vertex;
        uint64_t shoulder, armpit, groin, hands;
    };
    const Row rows[] = {
        {"above the left shoulder", {{shoulder.x, shoulder.y + 0.05f, 0}, "upperarm_l"}, 1, 0, 0, 0},
        {"below it", {{shoulder.x, shoulder.y - 0.05f, 0}, "upperarm_l"}, 0, 1, 0, 0},
        {"by the hip", {{hip.x, hip.y - 0.05f, 0}, "thigh_l"}, 0, 0, 1, 0},
        {"far from every joint", {{0, 3, 0}, "spine_01"}, 0, 0, 0, 0},
        // A hand bone decides alone, even right at the shoulder.
        {"hand-weighted at the shoulder", {shoulder, "hand_l"}, 0, 0, 0, 1},
    };
    for (const Row& r : rows) {
        Scene reference, other;
        build({r.vertex}, reference, other);
        const RegionErrors e = weight_region_errors(reference, other);
        EXPECT_EQ(e.all_count, 1u) << r.what;
        EXPECT_NEAR(e.all, 0.5, 1e-6) << r.what;
        EXPECT_EQ(e.shoulder_count, r.shoulder) << r.what;
        EXPECT_EQ(e.armpit_count, r.armpit) << r.what;
        EXPECT_EQ(e.groin_count, r.groin) << r.what;
        EXPECT_EQ(e.hands_count, r.hands) << r.what;
        if (r.shoulder) { EXPECT_NEAR(e.shoulder, 0.5, 1e-6) << r.what; }
    }
}

TEST(WeightRegions, BoneNameClassifiersMatchOnTheStartOnly) {
    struct Row {
        const char* name;
        bool limb, hand;
    };
    const Row rows[] = {
        {"upperarm_l", true, false}, {"calf_r", true, false},   {"thigh", true, false},
        {"index_01_l", false, true}, {"ring_03_r", false, true}, {"hand_l", false, true},
        {"hand", false, false},      {"Thigh_l", false, false},  {"left_thigh", false, false},
        {"", false, false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(is_limb_bone_name(r.name), r.limb) << r.name;
        EXPECT_EQ(is_hand_bone_name(r.name), r.hand) << r.name;
    }
}
