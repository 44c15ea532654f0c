/*
 * Checks how bone names from other naming schemes become standard names, a spine flag and separate
 * words. One table drives four functions, so the two naming functions must agree on each row, and
 * so must the two spine tests. The other test looks at splitting a name into lower-case words and
 * reading side, index and key from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnwick/rig/bone_names.h"

namespace {

using namespace tarnwick;

TEST(StandardBoneName, NamesFromOtherSchemes) {
    struct Case {
        const char* name;
        // Empty means no match: "Hand" lacks a side and "LeftHandIndex" lacks a number, so neither
        // gets a standard name.
        const char* standard;
        bool spine;
    } cases[] = {
        {"mixamorig:LeftHandIndex1", "index_01_l", false},
        {"LeftHandThumb3", "thumb_03_l", false},
        {"RightHandPinky4", "pinky_04_r", false},
        {"LeftHand", "hand_l", false},
        {"Bip01 L UpperArm", "upperarm_l", false},
        {"DEF-thigh.L", "thigh_l", false},
        {"LeftUpLeg", "thigh_l", false},
        {"LeftToeBase", "ball_l", false},
        {"LeftForeArm", "lowerarm_l", false},
        {"Hips", "pelvis", false},
        {"Neck", "neck_01", false},
        {"Head", "head", false},
        {"Spine2", "", true},
        {"Chest", "", true},
        {"Hand", "", false},
        {"LeftHandIndex", "", false},
        {"LeftHandIndex10", "", false},
        {"LeftToe_End", "", false},
        // The last ':' ends the namespace; digits past 9 never index.
        {"rig:mixamorig:RightForeArm", "lowerarm_r", false},
        {"LeftHandRing00000000000000000000001", "ring_01_l", false},
        {"LeftHandRing99999999999999999999999", "", false},
        {"Bip01 R Calf", "calf_r", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(standard_bone_name(c.name), c.standard) << c.name;
        EXPECT_EQ(canonical_bone_name(c.name), c.standard) << c.name;
        EXPECT_EQ(is_spine_bone_name(c.name), c.spine) << c.name;
        EXPECT_EQ(is_spine_name(c.name), c.spine) << c.name;
    }
}

TEST(StandardBoneName, SplitAndParse) {
    EXPECT_EQ(split_bone_name("HTMLParser"), (std::vector<std::string>{"html", "parser"}));
    EXPECT_EQ(split_bone_name("a:b:LeftHandIndex1"), (std::vector<std::string>{"left", "hand", "index", "1"}));
    // The index comes from "Finger2"; the 01 in "Bip01" must not be taken for it.
    const BoneNameParts p = parse_bone_name("Bip01 R Finger2");
    EXPECT_EQ(p.side, 2);
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.key, "");  // "finger" alone is no alias
}

}  // namespace
