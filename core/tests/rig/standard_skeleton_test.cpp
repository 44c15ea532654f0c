/*
 * Checks what the rig code reads from bone names and parent links. A name is reduced to a key
 * without its side, equal keys with opposite sides pair up bones for mirroring, and the recognised
 * names together with the parents give the key bones and the chain above the pelvis. The tests
 * build short bone lists by hand and compare bone indices, with -1 for no bone. They share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig_fixtures.h"
#include "tarnwick/rig/standard_skeleton.h"

namespace {

using namespace tarnwick;
using tw_rig_test::make_bones;

TEST(StandardSkeleton, TableParentsComeFirst) {
    // The cast keeps the comparison signed, so a root's -1 passes; compared as size_t it would
    // become a huge number and fail. Strictly less also rules out a bone being its own parent.
    for (size_t i = 0; i < kStandardSkeleton.size(); ++i) EXPECT_LT(kStandardSkeleton[i].parent, int32_t(i));
    EXPECT_EQ(kStandardSkeleton[7].name, "clavicle_l");
    EXPECT_EQ(kStandardSkeleton[kStandardSkeleton[7].parent].name, "spine_03");
    EXPECT_EQ(kStandardSkeleton[kStandardSkeleton[19].parent].name, "pelvis");
}

TEST(StandardSkeleton, SideKeys) {
    struct Case {
        const char* name;
        // \x01 stands where the side marker was, so both sides of a pair give the same key. Some
        // literals are split after it because a hex escape swallows the hex digits that follow,
        // and the a of "arm" is one.
        std::string key;
        int32_t side;
    } cases[] = {
        {"upperarm_l", "upperarm\x01", 1},
        {"Hand.R", "hand\x01", -1},
        {"LeftUpLeg", "\x01upleg", 1},
        {"mixamorig:RightArm", "mixamorig:\x01" "arm", -1},
        {"L_Foot", "\x01" "foot", 1},
        {"Spine2", "spine2", 0},
        {"bip01 l hand", "bip01 l hand", 0},  // " l" counts only at the end
        {"cleft", "c\x01", 1},                // "left" anywhere
        {"_l", "_l", 0},                      // a marker needs a character before it
        {"Bip01 R", "bip01\x01", -1},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        const BoneSideKey k = bone_side_key(c.name);
        EXPECT_EQ(k.key, c.key) << c.name;
        EXPECT_EQ(k.side, c.side) << c.name;
        EXPECT_EQ(bone_name_side(c.name), c.side) << c.name;
    }
}

TEST(StandardSkeleton, MirrorMaps) {
    struct Case {
        std::vector<const char*> names;
        // Entry i is the partner's index. Repeated names make the map one-way: in the second case
        // bones 0 and 2 both point to 1, but 1 points back to 0.
        std::vector<int32_t> mirror;
    } cases[] = {
        {{"hand_l", "hand_r", "head"}, {1, 0, -1}},
        {{"LeftArm", "RightArm", "LeftArm"}, {1, 0, 1}},  // the first partner wins
        {{"lefthand", "hand_r"}, {-1, -1}},               // keys differ: \x01hand and hand\x01
        {{"Hand.L", "hand.r", "Foot.L"}, {1, 0, -1}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<tw_rig_test::BoneRow> rows;
        for (const char* n : c.names) rows.push_back({n, -1, {}});
        EXPECT_EQ(mirror_bone_map(make_bones(rows)), c.mirror) << (c.names.empty() ? "empty" : c.names[0]);
    }
}

TEST(StandardSkeleton, KeyBones) {
    const std::vector<Bone> mixamo = make_bones({{"mixamorig:Hips", -1, {}},
                                                  {"mixamorig:Spine", 0, {}},
                                                  {"mixamorig:Spine1", 1, {}},
                                                  {"mixamorig:Neck", 2, {}},
                                                  {"mixamorig:Head", 3, {}},
                                                  {"mixamorig:LeftShoulder", 2, {}},
                                                  {"mixamorig:LeftArm", 5, {}},
                                                  {"mixamorig:RightUpLeg", 0, {}},
                                                  {"Hips", -1, {}}});
    const StandardBoneMap m = map_standard_bones(mixamo);
    EXPECT_EQ(m.pelvis, 0);  // the first pelvis wins
    EXPECT_EQ(m.spine, 1);
    EXPECT_EQ(m.neck_01, 3);
    EXPECT_EQ(m.head, 4);
    EXPECT_EQ(m.clavicle_l, 5);
    EXPECT_EQ(m.upperarm_l, 6);
    EXPECT_EQ(m.thigh_r, 7);
    EXPECT_EQ(m.thigh_l, -1);
    // The names are per bone, so Spine1 also reads "spine" although the spine field points at bone
    // 1, the lowest.
    EXPECT_EQ(m.names[2], "spine");
    EXPECT_EQ(m.names[6], "upperarm_l");
    // Both Hips are marked here, even though the map keeps just the first. Neither has a parent,
    // so nothing above them is added.
    EXPECT_EQ(mark_pelvis_chain(mixamo), (std::vector<bool>{true, false, false, false, false, false, false, false, true}));

    // A spine bone listed before its own spine parent: the lowest one is
    // the one whose parent is no spine bone.
    const std::vector<Bone> out_of_order =
        make_bones({{"pelvis", -1, {}}, {"Spine2", 3, {}}, {"neck", 1, {}}, {"Spine1", 0, {}}});
    // Taking the first spine in the list would give 1, whose parent is bone 3, another spine.
    EXPECT_EQ(map_standard_bones(out_of_order).spine, 3);
    EXPECT_EQ(map_standard_bones(out_of_order).head, -1);

    const StandardBoneMap none = map_standard_bones({});
    EXPECT_TRUE(none.names.empty());
    EXPECT_EQ(none.pelvis, -1);
    EXPECT_TRUE(mark_pelvis_chain({}).empty());
    EXPECT_TRUE(mirror_bone_map({}).empty());
}

TEST(StandardSkeleton, PelvisChainEndsOnAParentCycle) {
    const Scene s = tw_rig_test::parent_cycle_scene();
    // Hips (2) hangs from Spine (1), whose parent is Hips again.
    EXPECT_EQ(mark_pelvis_chain(s.bones), (std::vector<bool>{false, true, true, false, false, false}));
}

TEST(StandardSkeleton, LimbRootsAndLegNames) {
    struct Case {
        const char* name;
        bool limb_root;
    } cases[] = {{"LeftShoulder", true}, {"thigh_r", true}, {"RightUpLeg", true}, {"LeftArm", false}, {"Hips", false}};
    for (const Case& c : cases) {
        Bone b;
        b.name = c.name;
        EXPECT_EQ(b.is_limb_root(), c.limb_root) << c.name;
    }
    EXPECT_TRUE(is_leg_bone_name("thigh_l"));
    EXPECT_TRUE(is_leg_bone_name("foot_r"));
    EXPECT_FALSE(is_leg_bone_name("ball_l"));
    // Lowering touches ASCII letters alone; the two UTF-8 bytes of the accented capital come
    // through unchanged.
    EXPECT_EQ(lowercase_copy("Bip01 L\xC3\x89"), "bip01 l\xC3\x89");
}

}  // namespace
