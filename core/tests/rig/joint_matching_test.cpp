#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig_fixtures.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/rig/shape_joint_map.h"

namespace {

using namespace tarnwick;
using tw_rig_test::make_bones;

Scene named(const std::vector<const char*>& names) {
    std::vector<tw_rig_test::BoneRow> rows;
    for (size_t i = 0; i < names.size(); ++i) rows.push_back({names[i], int32_t(i) - 1, {0, 0.1f, 0}});
    Scene s;
    s.bones = make_bones(rows);
    return s;
}

// A clip over `bones` bones whose bone `moving` turns in its second frame.
AnimClip turning_clip(uint32_t bones, uint32_t first_bone, uint32_t moving, uint32_t frames) {
    AnimClip clip;
    clip.frame_count = frames;
    clip.first_bone = first_bone;
    clip.bone_count = bones;
    std::vector<BonePose> poses(size_t(bones) * frames);
    if (frames > 1 && moving >= first_bone) poses[bones + moving - first_bone].rotation = {0, 0.3826834f, 0, 0.9238795f};
    clip.poses = std::move(poses);
    return clip;
}

TEST(JointMatching, JointIds) {
    struct Case {
        const char* name;
        int32_t id;
    } cases[] = {
        {"mixamorig:LeftUpLeg", 11}, {"mixamorigLeftUpLeg", 11}, {"Left_Up_Leg", 11}, {"LEFT-UP-LEG", 11},
        {"thigh_l", 11},             {"Bip01 L Thigh", 11},      {"Hips", 0},         {"hips", 0},
        {"Head", 2},                 {"RightHandPinky3", 48},    {"thumb_01_l", 19},  {"pinky_03_l", 33},
        {"thumb_01_r", 34},          {"LeftToeBase", 14},        {"Bip01 R Foot", 17}, {"DEF-forearm.R", 9},
        {"mixamorig", 49},           {"Spine", 49},              {"Bone.001", 49},    {"", 49},
    };
    for (const Case& c : cases) EXPECT_EQ(retarget_joint_id(c.name), c.id) << c.name;
    EXPECT_EQ(normalize_joint_name("mixamorig"), "mixamorig");
    EXPECT_EQ(normalize_joint_name("rig:mixamorig:Left Up.Leg"), "leftupleg");
    EXPECT_EQ(retarget_joint_table()[33].alias, "lefthandpinky3");
}

TEST(JointMatching, CommonPrefix) {
    struct Case {
        std::vector<const char*> names;
        size_t prefix;
    } cases[] = {
        {{"Armature_Hips", "Armature_Spine", "Armature"}, 9},  // the bare name shares it too
        {{"Hips", "Head", "Hand"}, 0},                          // no separator in "H"
        {{"Armature_Hips", "Armature_", "Armature_", "Armature_"}, 0},  // few names longer than it
        {{"rig:Hips", "rig:LeftUpLeg"}, 4},
        {{"Hips"}, 0},
        {{"a_b_Hips", "a_b_Head", "a_c"}, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(common_bone_prefix(named(c.names)), c.prefix) << c.names[0];
    const Scene s = named({"Armature_Hips", "Armature_Spine", "Armature"});
    EXPECT_EQ(bone_name_without_prefix(s, 0, 9), "Hips");
    EXPECT_EQ(bone_name_without_prefix(s, 2, 9), "");
    EXPECT_EQ(bone_name_without_prefix(s, 3, 9), "");
}

TEST(JointMatching, MapsByNameAndMotion) {
    Scene s = named({"Armature_Hips", "Armature_Hips", "Armature_LeftUpLeg", "Armature_Spine"});
    JointMap m = map_joints(s, true);
    ASSERT_EQ(m.size(), size_t(kJointCount));
    EXPECT_EQ(m[0], 0);  // nothing moves: the first by index
    EXPECT_EQ(m[11], 2);
    EXPECT_EQ(s.find_bone("hips"), 0);

    s.clips.push_back(turning_clip(4, 0, 1, 3));
    EXPECT_EQ(map_joints(s, true)[0], 1);   // the second Hips moves
    EXPECT_EQ(map_joints(s, false)[0], 0);  // without prefer_moving the first wins
    EXPECT_EQ(s.find_bone("mixamorig:Hips"), 1);
    EXPECT_EQ(s.find_bone("pelvis"), 1);
    EXPECT_EQ(s.find_bone("LeftUpLeg"), 2);
    EXPECT_EQ(s.find_bone("Armature_LeftUpLeg"), -1);  // the skeleton's prefix is the skeleton's
    EXPECT_EQ(s.find_bone("Tail"), -1);
    EXPECT_EQ(Scene{}.find_bone("hips"), -1);
}

TEST(JointMatching, MovingBonesOnlyInsideTheClip) {
    const Scene base = named({"a", "b", "c", "d"});
    struct Case {
        const char* what;
        AnimClip clip;
        int32_t bone;
        bool moves;
    } cases[] = {
        {"turns", turning_clip(4, 0, 2, 2), 2, true},
        {"one frame", turning_clip(4, 0, 2, 1), 2, false},
        {"outside the clip's bones", turning_clip(2, 0, 1, 3), 2, false},
        {"offset range", turning_clip(2, 2, 3, 3), 3, true},
        {"no bone", turning_clip(4, 0, 2, 3), 9, false},
    };
    for (const Case& c : cases) {
        Scene s = base;
        s.clips.push_back(c.clip);
        EXPECT_EQ(bone_moves_in_clips(s, c.bone), c.moves) << c.what;
    }
    // A pose array shorter than its frames: only the entries it holds are
    // read (the turn sits past the end).
    Scene s = base;
    AnimClip clip = turning_clip(4, 0, 2, 2);
    clip.frame_count = 1000000;
    std::vector<BonePose> first(clip.poses.begin(), clip.poses.begin() + 5);
    clip.poses = std::move(first);
    s.clips.push_back(clip);
    EXPECT_FALSE(bone_moves_in_clips(s, 2));
}

TEST(JointMatching, RequiredJointsAndFingers) {
    const std::vector<std::string> all = missing_required_bones(Scene{});
    ASSERT_EQ(all.size(), 13u);
    EXPECT_EQ(all.front(), "hips");
    EXPECT_EQ(all[3], "left knee");
    EXPECT_EQ(all.back(), "spine");
    EXPECT_TRUE(missing_required_bones(tw_rig_test::humanoid_scene()).empty());
    EXPECT_TRUE(has_required_joints(map_joints(tw_rig_test::humanoid_scene(), false)));

    JointMap m(kJointCount, -1);
    m[19] = 1;               // thumb_01_l only
    m[34] = 2, m[35] = 3;    // thumb_01_r, thumb_02_r
    m[43] = 4;               // middle_01_r
    drop_unusable_fingers(m);
    EXPECT_EQ(m[19], -1);
    EXPECT_EQ(m[34], 2);
    EXPECT_EQ(m[43], 4);
}

TEST(JointMatching, SpineChains) {
    const Scene s = tw_rig_test::humanoid_scene();
    EXPECT_EQ(spine_chain(s, 1, false), (std::vector<int32_t>{2, 3, 4}));
    EXPECT_TRUE(spine_chain(s, -1, false).empty());
    // Without spine names the guess runs from above the hip to the highest
    // bone (the head).
    Scene plain = s;
    for (int b : {2, 3, 4}) plain.bones[size_t(b)].name = "link" + std::to_string(b);
    EXPECT_TRUE(spine_chain(plain, 1, false).empty());
    EXPECT_EQ(spine_chain(plain, 1, true), (std::vector<int32_t>{2, 3, 4, 5, 6}));
    // Walks end on parent cycles.
    const Scene cycle = tw_rig_test::parent_cycle_scene();
    EXPECT_EQ(spine_chain(cycle, 2, false), std::vector<int32_t>{});
    EXPECT_EQ(spine_chain(cycle, 1, false), (std::vector<int32_t>{5}));
    // The guessed walk from the highest bone (Hips) never reaches the root.
    EXPECT_TRUE(spine_chain(cycle, 0, true).empty());
    EXPECT_TRUE(guess_joint_map(cycle).empty());
    EXPECT_EQ(missing_required_bones(cycle).back(), "spine");
}

TEST(JointMatching, MatchBones) {
    const Scene a = named({"Hips", "LeftUpLeg", "x", "Hips"});
    const Scene b = named({"pelvis", "Hips", "thigh_l", "y"});
    // Exact names first (Hips to Hips), then joints (LeftUpLeg to thigh_l);
    // never two bones of a onto one of b.
    EXPECT_EQ(match_bones(a, b), (std::vector<int32_t>{1, 2, -1, -1}));
    EXPECT_TRUE(match_bones(Scene{}, b).empty());
}

TEST(ShapeJointMap, GuessesAHumanoidWithoutNames) {
    Scene s = tw_rig_test::humanoid_scene();
    for (size_t i = 0; i < s.bones.size(); ++i) s.bones[i].name = "j" + std::to_string(i);
    const JointMap g = guess_joint_map(s);
    ASSERT_EQ(g.size(), size_t(kJointCount));
    EXPECT_EQ(g[0], 1);                     // pelvis: the legs' parent
    EXPECT_EQ(g[11], 15);                   // left thigh, on +x
    EXPECT_EQ(g[13], 17);                   // left foot
    EXPECT_EQ(g[15], 19);
    EXPECT_EQ(g[4], 7);                     // an arm chain starts at its top bone,
    EXPECT_EQ(g[6], 9);                     // here the clavicle
    EXPECT_EQ(g[2], 6);                     // head
    EXPECT_EQ(g[1], 5);
    EXPECT_EQ(g[3], -1);                    // clavicles are never guessed
    JointMap m = map_joints(s, false);
    EXPECT_TRUE(fill_joints_by_structure(s, m));
    EXPECT_TRUE(has_required_joints(m));

    // Too few bones, or feet on one spot seen from above.
    Scene four = named({"a", "b", "c", "d"});
    EXPECT_TRUE(guess_joint_map(four).empty());
    Scene stacked = s;
    stacked.bones[15].rest.translation.x = 0;
    stacked.bones[19].rest.translation.x = 0;
    EXPECT_TRUE(guess_joint_map(stacked).empty());
}

TEST(ShapeJointMap, ChainsAndNames) {
    const Scene s = tw_rig_test::humanoid_scene();
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, rest_pose_of(s.bones), world);
    std::vector<uint32_t> children(s.bones.size(), 0);
    for (const Bone& b : s.bones)
        if (b.parent >= 0) ++children[size_t(b.parent)];
    const std::vector<LeafChain> chains = leaf_chains(s, world, children);
    ASSERT_EQ(chains.size(), 5u);  // head, two hands, two balls
    EXPECT_EQ(chains[0].joints, (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(chains[3].joints, (std::vector<int32_t>{15, 16, 17, 18}));
    EXPECT_NEAR(chains[3].length, 0.45f + 0.42f + 0.1341641f, 1e-4f);
    EXPECT_EQ(chains[0].joint_at(7), 6);
    EXPECT_EQ(LeafChain{}.joint_at(0), -1);
    EXPECT_EQ(joint_id_of_canonical_name("calf_r"), 16);
    EXPECT_EQ(joint_id_of_canonical_name("rightleg"), 49);
    JointMap m(kJointCount, -1);
    EXPECT_EQ(set_joint_by_name(m, "head", -1), 2);
    EXPECT_EQ(m[2], -1);
    EXPECT_EQ(set_joint_by_name(m, "nothing", 3), 49);
}

}  // namespace
