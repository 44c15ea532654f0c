/*
 * These tests drive PoseEdit, which holds an editable pose with its undo history, selection, pins
 * and chain depth, and they check the solver and hand functions that work on such poses. Most
 * start from begin with the rest pose, make an edit, then rebuild world matrices and compare joint
 * positions, so a result is judged by where joints end up. The pose must match the skeleton in
 * size: a call with another bone count starts the edit over. Pin targets have to be captured
 * before the body moves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rig/rig_fixtures.h"
#include "rig/rig_samples.h"
#include "tarnwick/anim/pose_edit.h"
#include "tarnwick/rig/joint_matching.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;

// Recomputes every world matrix on each call, so it shows the pose as it is at that moment. The
// index j must be a valid joint.
Vec3 world_of(const std::vector<Bone>& bones, const std::vector<BonePose>& pose, int32_t j) {
    std::vector<Mat4> w;
    pose_world_matrices(bones, pose, w);
    return w[size_t(j)].translation();
}

float gap(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The first match wins; -1 means no bone carries the name.
int32_t bone_named(const std::vector<Bone>& bones, const char* name) {
    for (size_t i = 0; i < bones.size(); ++i)
        if (bones[i].name == name) return int32_t(i);
    return -1;
}

TEST(PoseEdit, HistoryAndResets) {
    const std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    PoseEdit e;
    e.begin(rest_pose_of(bones));
    EXPECT_FALSE(e.reset_all());  // nothing differs yet
    // Each angle differs from the one before, 0.01 up to 0.40 radians, so each of the 40 calls is
    // a real change and pushes an entry.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(e.set_rotation(8, quat_from_axis_angle({0, 0, 1}, 0.01f * float(i + 1))));
    EXPECT_EQ(e.history.size(), PoseEdit::kHistory);
    int undone = 0;
    while (e.undo()) ++undone;
    EXPECT_EQ(undone, 32);
    // The oldest kept entry is the pose before edit 9 (edits 1..8 fell off).
    EXPECT_NEAR(e.pose[8].rotation.z, std::sin(0.04f), 1e-5);

    e.set_translation(1, {0, 2, 0});
    EXPECT_FALSE(e.undo());  // no history was pushed for it
    EXPECT_TRUE(e.reset_all());
    EXPECT_EQ(e.pose[1].translation.y, bones[1].rest.translation.y);
    // Joint indices just outside both ends, -1 and the bone count, are refused.
    EXPECT_FALSE(e.reset_joint(-1));
    EXPECT_FALSE(e.set_scale(int32_t(bones.size()), {2, 2, 2}));

    // The depth is held to 2..5: 9 becomes 5, 0 becomes 2 and 3 stays.
    for (const auto& [asked, depth] : std::vector<std::pair<uint32_t, uint32_t>>{{9, 5}, {0, 2}, {3, 3}}) {
        e.set_chain_depth(asked);
        EXPECT_EQ(e.chain_depth, depth);
    }
    // A stand-alone target entry shows that changing the pins drops the captured targets, which
    // would otherwise no longer line up with them. Pinning joint 17 twice still leaves one pin.
    e.pin_targets.resize(1);
    e.set_pinned(17, true);
    e.set_pinned(17, true);
    EXPECT_EQ(e.pins.size(), 1u);
    EXPECT_TRUE(e.pin_targets.empty());
    const uint64_t g = e.generation;
    e.clear();
    EXPECT_EQ(e.generation, g + 1);
    EXPECT_TRUE(e.pose.empty() && e.pins.empty() && e.history.empty());
}

TEST(PoseEdit, DragChains) {
    const std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    const int32_t hand = bone_named(bones, "hand_l"), foot = bone_named(bones, "foot_l");
    struct Case {
        int32_t selected;
        uint32_t depth;
        std::vector<const char*> chain;
    };
    // The depth counts joints including the selected one, and the chain runs from its root to the
    // selection. Depth 3 from the hand therefore starts at the upper arm, while depth 5 yields
    // four joints because the clavicle ends it. Without a selection the chain is empty.
    const std::vector<Case> cases = {
        {hand, 5, {"clavicle_l", "upperarm_l", "lowerarm_l", "hand_l"}},  // stops at the clavicle
        {hand, 3, {"upperarm_l", "lowerarm_l", "hand_l"}},
        {hand, 2, {"lowerarm_l", "hand_l"}},
        {foot, 5, {"thigh_l", "calf_l", "foot_l"}},  // never into the pelvis
        {-1, 5, {}},
    };
    PoseEdit e;
    e.begin(rest_pose_of(bones));
    for (const Case& c : cases) {
        e.selected = c.selected;
        e.set_chain_depth(c.depth);
        std::vector<std::string> names;
        for (int32_t j : e.drag_chain(bones)) names.push_back(bones[size_t(j)].name);
        EXPECT_EQ(names, std::vector<std::string>(c.chain.begin(), c.chain.end())) << c.selected << " " << c.depth;
    }
}

// Dragging the wrist of a real figure: a point within reach is reached with
// the shoulder as the chain's root; one beyond reach leaves the gap.
TEST(PoseEdit, DragsCesiumMansWrist) {
    TW_NEED_SAMPLE(man, "samples-draco-testdata", "CesiumMan/glTF_Binary/CesiumMan.glb");
    JointMap map = map_joints(*man, false);
    fill_joints_by_structure(*man, map);
    const int32_t wrist = map[size_t(retarget_joint_id("LeftHand"))];
    const int32_t elbow = map[size_t(retarget_joint_id("LeftForeArm"))];
    const int32_t shoulder = map[size_t(retarget_joint_id("LeftArm"))];
    // Both indices are needed as joints below; a missing elbow would fail the chain comparison
    // instead.
    ASSERT_GE(wrist, 0);
    ASSERT_GE(shoulder, 0);
    const std::vector<Bone>& bones = man->bones;
    PoseEdit e;
    e.begin(rest_pose_of(bones));
    e.selected = wrist;
    e.set_chain_depth(3);
    const std::vector<int32_t> chain = e.drag_chain(bones);
    ASSERT_EQ(chain, (std::vector<int32_t>{shoulder, elbow, wrist}));
    const Vec3 s = world_of(bones, e.pose, shoulder), w = world_of(bones, e.pose, wrist);
    // Upper arm plus forearm length: the farthest the wrist can get from the shoulder, with the
    // arm straight.
    const float reach = gap(s, world_of(bones, e.pose, elbow)) + gap(world_of(bones, e.pose, elbow), w);

    struct Case {
        const char* name;
        float fraction;  // of the reach, from the shoulder toward the rest wrist turned down
        bool reached;
    };
    for (const Case& c : {Case{"within reach", 0.7f, true}, Case{"beyond reach", 1.5f, false}}) {
        SCOPED_TRACE(c.name);
        // Starting over keeps the second case from inheriting the arm bent by the first.
        e.begin(rest_pose_of(bones));
        e.selected = wrist;
        e.set_chain_depth(3);
        // Lowering the rest direction by one reach pulls the target away from the resting arm.
        // Just the direction matters, since it is divided by its length and scaled to the wanted
        // fraction of the reach.
        const Vec3 dir = {w.x - s.x, w.y - s.y - reach, w.z - s.z};
        const float l = std::hypot(dir.x, dir.y, dir.z);
        const Vec3 target = {s.x + dir.x / l * reach * c.fraction, s.y + dir.y / l * reach * c.fraction,
                             s.z + dir.z / l * reach * c.fraction};
        ASSERT_TRUE(e.drag_selected(bones, target));
        EXPECT_EQ(bool(e.reached), c.reached);
        // Measured from the pose itself, so reach_error is checked against the real remaining
        // distance.
        const float left = gap(world_of(bones, e.pose, wrist), target);
        EXPECT_NEAR(e.reach_error, left, 1e-4f);
        // At 1.5 times the reach a straight arm still falls short by half a reach, which is the
        // gap expected in the other branch.
        if (c.reached) EXPECT_LT(left, 0.01f * reach);
        else EXPECT_NEAR(left, reach * (c.fraction - 1), 0.02f * reach);
        EXPECT_LT(gap(world_of(bones, e.pose, shoulder), s), 1e-5f);  // the root stays
    }
}

TEST(PoseEdit, PinnedFootStaysWhenTheBodyMoves) {
    const std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    const int32_t foot = bone_named(bones, "foot_l"), pelvis = bone_named(bones, "pelvis");
    PoseEdit e;
    e.begin(rest_pose_of(bones));
    // The hand is offered as a candidate too, to show that height above the floor decides what
    // gets pinned.
    const std::vector<int32_t> feet = {foot, bone_named(bones, "foot_r"), bone_named(bones, "hand_l")};
    ASSERT_TRUE(e.pin_near_floor(bones, feet, 0, 1.8f));
    EXPECT_EQ(e.pins.size(), 2u);  // the hand is far above the floor
    // Targets are the world positions at this moment. Captured after the hips move, they would
    // hold the displaced feet and there would be nothing to correct.
    e.capture_pin_targets(bones);
    ASSERT_EQ(e.pin_targets.size(), 2u);
    const Vec3 before = world_of(bones, e.pose, foot);
    e.set_translation(pelvis, {0.05f, 0.9f, 0.05f});  // the hips drop 10 cm and shift
    // Confirms that the hips really carried the foot along by more than 5 cm; otherwise the check
    // after keep_pins would prove nothing.
    EXPECT_GT(gap(world_of(bones, e.pose, foot), before), 0.05f);
    EXPECT_TRUE(e.keep_pins(bones, pelvis));
    EXPECT_LT(gap(world_of(bones, e.pose, foot), before), 1e-3f);
    // Nothing moved since: nothing to put back.
    EXPECT_FALSE(e.keep_pins(bones, pelvis));
}

TEST(PoseEdit, MirrorSwapsSides) {
    const std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    const int32_t left = bone_named(bones, "upperarm_l"), right = bone_named(bones, "upperarm_r");
    PoseEdit e;
    e.begin(rest_pose_of(bones));
    e.set_rotation(left, quat_from_axis_angle({0, 0, 1}, -0.8f));  // the left arm down
    e.selected = left;
    ASSERT_TRUE(e.mirror(bones));
    const Vec3 l = world_of(bones, e.pose, bone_named(bones, "hand_l"));
    const Vec3 r = world_of(bones, e.pose, bone_named(bones, "hand_r"));
    // Mirroring is across the plane x = 0: x changes sign while y and z stay equal.
    EXPECT_NEAR(l.x, -r.x, 1e-4);
    EXPECT_NEAR(l.y, r.y, 1e-4);
    EXPECT_NEAR(l.z, r.z, 1e-4);
    // One undo takes back the whole mirror, however many joints it touched. The right upper arm is
    // then without a turn again, which is w = 1.
    EXPECT_TRUE(e.undo());
    EXPECT_NEAR(e.pose[size_t(right)].rotation.w, 1, 1e-6);
}

TEST(PoseEdit, ReRiggedSkeletonBeginsAgain) {
    std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    PoseEdit e;
    e.begin(rest_pose_of(bones));
    // The selected joint 10 and the pinned joint 17 both lie beyond the eight bones left after the
    // cut, so keeping either would index past the new pose.
    e.selected = 10;
    e.set_pinned(17, true);
    const uint64_t g = e.generation;
    bones.resize(8);  // fewer bones than the pose holds
    // The drag notices the size mismatch, begins again from the new skeleton and returns false
    // instead of moving anything. The generation rises by one for this restart.
    EXPECT_FALSE(e.drag_selected(bones, {0, 0, 0}));
    EXPECT_EQ(e.generation, g + 1);
    EXPECT_EQ(e.pose.size(), bones.size());
    EXPECT_TRUE(e.pins.empty());
    EXPECT_EQ(e.selected, -1);
    // Mirror makes the same check, here with more bones than the pose holds.
    EXPECT_FALSE(e.mirror(std::vector<Bone>(30)));
    EXPECT_EQ(e.pose.size(), 30u);
}

TEST(PoseEdit, SolverPieces) {
    const std::vector<Bone> bones = tw_rig_test::make_bones(tw_rig_test::humanoid_rows());
    std::vector<BonePose> pose = rest_pose_of(bones);
    // Two joints have no middle joint to bend, so there is no pole direction and no active hinge.
    const std::vector<int32_t> two = {8, 9};
    EXPECT_EQ(gap(chain_pole(bones, pose, two), {}), 0);
    for (const HingeLimit& h : bend_hinges(bones, pose, two)) EXPECT_FALSE(h.active);
    // A two-joint chain still solves.
    const Vec3 shoulder = world_of(bones, pose, 8);
    // A single bone can just swing about joint 8, so the target is set one bone length, 0.3,
    // straight below it.
    const DragAnswer a = drag_to(bones, two, {shoulder.x, shoulder.y - 0.3f, shoulder.z}, pose, {}, false, nullptr);
    EXPECT_TRUE(a.reached);
    EXPECT_LT(a.distance, 1e-3f);
    // A straight arm cannot follow a push outward along itself.
    pose = rest_pose_of(bones);
    const std::vector<int32_t> arm = {8, 9, 10};
    // The first two answers belong to pushes along +x and -x. Near 0 means the joint cannot
    // follow; a straight arm can fold back toward the body but cannot grow longer.
    const std::array<float, 6> probe = reach_probe(bones, arm, pose, 0.05f, false);
    EXPECT_NEAR(probe[0], 0, 0.1f);  // +x, along the left arm
    EXPECT_GT(probe[1], 0.5f);       // -x, back toward the body
    // rotate_about_world_axis turns the joint, its parent stays.
    rotate_about_world_axis(bones, pose, 9, {0, 0, 1}, 3.14159265f / 2);
    const Vec3 hand = world_of(bones, pose, 10), e = world_of(bones, pose, 9);
    // The forearm, 0.25 long, pointed along +x; a quarter turn about z points it along +y, so the
    // hand sits straight above the elbow.
    EXPECT_NEAR(hand.y - e.y, 0.25f, 1e-5);
    EXPECT_NEAR(hand.x, e.x, 1e-5);
}

// A left hand of five three-joint fingers on the humanoid's wrist.
struct HandFixture {
    std::vector<Bone> bones;
    HandChains chains;
};

// Appends 15 bones to the humanoid, three per finger, at the wrist of the chosen side: joint 14
// for the right, 10 for the left. The x offsets change sign for the right hand, which makes the
// two hands mirror images.
HandFixture five_finger_hand(bool right) {
    std::vector<tw_rig_test::BoneRow> rows = tw_rig_test::humanoid_rows();
    const int32_t wrist = right ? 14 : 10;
    const float s = right ? -1.0f : 1.0f;
    static const char* kNames[5] = {"thumb", "index", "middle", "ring", "pinky"};
    static std::vector<std::string> names;  // keeps the row names alive
    names.clear();
    // The rows keep raw pointers into these strings. Growing the vector would move them and leave
    // the earlier pointers dangling, so room for all 15 is taken first.
    names.reserve(15);
    HandFixture f;
    for (int i = 0; i < 5; ++i) {
        // Runs from 0.03 for the thumb through 0 for the middle finger to -0.03 for the little
        // finger.
        const float z = 0.03f - 0.015f * float(i);  // thumb forward, little finger back
        int32_t parent = wrist;
        for (int k = 0; k < 3; ++k) {
            names.push_back(std::string(kNames[i]) + "_0" + std::to_string(k + 1) + (right ? "_r" : "_l"));
            const tarnwick::Vec3 offset = k == 0 ? tarnwick::Vec3{s * 0.08f, 0, z} : tarnwick::Vec3{s * 0.03f, 0, 0};
            rows.push_back({names.back().c_str(), parent, offset});
            // The next joint hangs from the row just added, which makes each finger a chain.
            parent = int32_t(rows.size() - 1);
        }
        // The last three rows are this finger's base, middle and tip, in that order.
        f.chains.fingers[size_t(i)] = {int32_t(rows.size() - 3), int32_t(rows.size() - 2), int32_t(rows.size() - 1)};
    }
    f.chains.wrist = wrist;
    f.bones = tw_rig_test::make_bones(rows);
    return f;
}

TEST(HandPose, CurlsReadBack) {
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right" : "left");
        const HandFixture h = five_finger_hand(right);
        ASSERT_TRUE(hand_is_posable(h.bones, h.chains.wrist, h.chains));
        PoseEdit e;
        e.begin(rest_pose_of(h.bones));
        HandValues v;
        // The little finger asks for 1.5, more than a full curl, and reads back as 1.
        v.curl = {0.3f, 0.5f, 0.7f, 0.9f, 1.5f};
        ASSERT_TRUE(e.set_hand(h.bones, h.chains.wrist, h.chains, v));
        // Nothing is remembered from set_hand here: the values are worked out from the joint
        // rotations in the pose.
        const HandValues back = read_hand(h.bones, e.pose, h.chains.wrist, h.chains);
        const float expected[5] = {0.3f, 0.5f, 0.7f, 0.9f, 1.0f};
        for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(back.curl[i], expected[i], 1e-3) << i;
        EXPECT_NEAR(back.spread, 0, 1e-4);

        HandValues spread;
        spread.spread = 0.5f;
        ASSERT_TRUE(e.set_hand(h.bones, h.chains.wrist, h.chains, spread));
        EXPECT_NEAR(read_hand(h.bones, e.pose, h.chains.wrist, h.chains).spread, 0.5f, 1e-3);

        // Default values open the hand completely, taking back the earlier spread.
        ASSERT_TRUE(e.set_hand(h.bones, h.chains.wrist, h.chains, HandValues{}));
        // The absolute value is used because a quaternion and its negative are the same turn, so w
        // may be 1 or -1.
        for (const FingerChain& f : h.chains.fingers)
            for (int32_t j : {f.base, f.middle, f.tip})
                EXPECT_NEAR(std::fabs(e.pose[size_t(j)].rotation.w), 1, 1e-6);

        // Without its little finger the hand is refused as a whole, even though the other four
        // chains are complete.
        HandChains no_little = h.chains;
        no_little.fingers[4] = {};
        EXPECT_FALSE(e.set_hand(h.bones, h.chains.wrist, no_little, v));
        EXPECT_EQ(read_hand(h.bones, e.pose, h.chains.wrist, no_little).curl[1], 0);
    }
}

// The same spread on a left and a right hand turns their index fingers
// mirror-wise.
TEST(HandPose, SpreadMirrorsBetweenSides) {
    const HandFixture l = five_finger_hand(false), r = five_finger_hand(true);
    HandValues v;
    v.spread = 1;
    PoseEdit el, er;
    el.begin(rest_pose_of(l.bones));
    er.begin(rest_pose_of(r.bones));
    ASSERT_TRUE(el.set_hand(l.bones, l.chains.wrist, l.chains, v));
    ASSERT_TRUE(er.set_hand(r.bones, r.chains.wrist, r.chains, v));
    // The index fingertip is compared since it lies at the end of the chain, where a turn at the
    // finger's base shows.
    const Vec3 a = world_of(l.bones, el.pose, l.chains.fingers[1].tip);
    const Vec3 b = world_of(r.bones, er.pose, r.chains.fingers[1].tip);
    EXPECT_NEAR(a.x, -b.x, 1e-4);
    EXPECT_NEAR(a.z, b.z, 1e-4);
}

}  // namespace
