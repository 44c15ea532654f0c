/*
 * Poses a humanoid fixture and checks the limb chain solver, the hinges it can be given and the
 * angle limits of single joints. The code under test rewrites a copy of a pose in place; the tests
 * then measure that pose afresh, through world matrices or bone_axis_frames, so a returned result
 * that disagrees with its own pose fails. limb_bend_axis links the two halves: its hinges and bend
 * direction go into LimbSolveOptions, and the solved elbow has to stay within the hinge's maximum.
 * Bone numbers are indices into the fixture, so these tests depend on its bone order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rig_fixtures.h"
#include "tarnwick/rig/joint_limits.h"
#include "tarnwick/rig/limb_solver.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;

// Radians per degree. The tables are written in degrees while the angles passed and returned are
// radians, so 150 * kDeg is about 2.618.
constexpr float kDeg = 0.017453292f;

// Composes the whole skeleton on each call, since a bone's position depends on the parents above
// it. The bone index is not checked here, so it has to be valid.
Vec3 world_of(const Scene& s, const std::vector<BonePose>& pose, int32_t bone) {
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, pose, world);
    return world[size_t(bone)].translation();
}

float distance(const Vec3& a, const Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The angle at the middle joint between the upper and lower segments
// (0 for a straight limb).
float bend_at(const Scene& s, const std::vector<BonePose>& pose, int32_t a, int32_t b, int32_t c) {
    // Both segments run from a towards c, so a straight limb gives equal directions and angle 0,
    // and one folded back on itself gives pi. Neither segment may have zero length, because their
    // lengths form the divisor.
    const Vec3 p = world_of(s, pose, a), q = world_of(s, pose, b), r = world_of(s, pose, c);
    const Vec3 u{q.x - p.x, q.y - p.y, q.z - p.z}, v{r.x - q.x, r.y - q.y, r.z - q.z};
    const float d = (u.x * v.x + u.y * v.y + u.z * v.z) /
                    (std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z) * std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z));
    // Rounding can push the cosine of a straight limb slightly past 1, where acos would return
    // NaN.
    return std::acos(std::clamp(d, -1.0f, 1.0f));
}

TEST(LimbSolver, Reaches) {
    const Scene s = tw_rig_test::humanoid_scene();
    const int32_t arm[] = {8, 9, 10};      // upperarm_l, lowerarm_l, hand_l: 0.3 + 0.25 long
    const int32_t shoulder[] = {7, 8, 9, 10};
    // Targets are offsets from bone 8 in every case, also for the chain that starts one bone
    // higher at 7.
    const Vec3 origin = world_of(s, rest_pose_of(s.bones), 8);
    struct Case {
        const char* what;
        std::span<const int32_t> chain;
        Vec3 target;  // relative to the upper arm
        Vec3 pole;
        int32_t iterations;
        bool reached;
        int32_t passes;  // -1: any
    } cases[] = {
        {"two bones, exact", arm, {0.3f, -0.2f, 0.2f}, {0, 0, -1}, 0, true, 1},
        {"two bones, iterative", arm, {0.3f, -0.2f, 0.2f}, {}, 20, true, -1},
        {"unreachable straightens", arm, {1.5f, 0.5f, 0}, {}, 20, false, 0},
        {"unreachable with a pole: the exact reach", arm, {1.5f, 0.5f, 0}, {0, 0, -1}, 20, false, 1},
        {"closer than the segments allow", arm, {0.01f, 0, 0.01f}, {0, 0, -1}, 0, false, 1},
        {"a bone and its child", std::span<const int32_t>(arm).first(2), {0.18f, -0.24f, 0}, {}, 20, true, -1},
        {"four joints with a pole", shoulder, {0.3f, -0.35f, 0.3f}, {0, 0, -1}, 20, true, -1},
    };
    // The arm's segments of 0.3 and 0.25 can place the hand between 0.05 and 0.55 from the upper
    // arm. The offset {0.3, -0.2, 0.2} is about 0.41 long and is reached, {1.5, 0.5, 0} is about
    // 1.58 and too far, and {0.01, 0, 0.01} is about 0.014 and too near. With a pole the exact
    // solution counts as one pass, even when iterations is 0.
    for (const Case& c : cases) {
        std::vector<BonePose> pose = rest_pose_of(s.bones);
        const Vec3 target{origin.x + c.target.x, origin.y + c.target.y, origin.z + c.target.z};
        LimbSolveOptions options;
        options.iterations = c.iterations;
        options.tolerance = 1e-4f;
        options.pole = c.pole;
        const LimbSolveResult r = solve_limb_chain(s.bones, c.chain, target, pose, options);
        EXPECT_EQ(r.reached, c.reached) << c.what << ": distance " << r.distance;
        if (c.passes >= 0) { EXPECT_EQ(r.iterations, c.passes) << c.what; }
        // The reported distance has to describe the pose that was written, also when the target
        // was not reached.
        EXPECT_NEAR(r.distance, distance(world_of(s, pose, c.chain.back()), target), 1e-4f) << c.what;
        for (size_t b = 0; b < s.bones.size(); ++b) {
            bool in_chain = false;
            for (int32_t k : c.chain) in_chain |= size_t(k) == b;
            // Pose rotations are relative to the parent, so bones below the chain move in the
            // world while their own entries stay at rest.
            if (!in_chain) { EXPECT_EQ(pose[b].rotation.w, s.bones[b].rest.rotation.w) << c.what << " bone " << b; }
        }
        // Compares the text, not the pointer. The check hangs on this wording: renaming the table
        // row alone would silently turn it off.
        if (std::string_view(c.what) == "unreachable straightens") {
            EXPECT_NEAR(bend_at(s, pose, 8, 9, 10), 0.0f, 1e-3f);
        }
    }
}

// A chain with an index outside the skeleton, a chain of one joint and a pose too short for its
// bones are all refused.
TEST(LimbSolver, Refusals) {
    const Scene s = tw_rig_test::humanoid_scene();
    const int32_t bad[] = {8, 9, 40};
    const int32_t one[] = {8};
    const int32_t arm[] = {8, 9, 10};
    LimbSolveOptions options;
    options.iterations = 10;
    for (std::span<const int32_t> chain : {std::span<const int32_t>(bad), std::span<const int32_t>(one)}) {
        std::vector<BonePose> pose = rest_pose_of(s.bones);
        const LimbSolveResult r = solve_limb_chain(s.bones, chain, {1, 1, 1}, pose, options);
        EXPECT_FALSE(r.reached);
        EXPECT_EQ(r.iterations, 0);
        // A refusal also reports distance 0, so a caller has to look at reached and cannot take a
        // zero distance for success.
        EXPECT_EQ(r.distance, 0.0f);
        for (size_t b = 0; b < pose.size(); ++b) EXPECT_EQ(pose[b].rotation.w, 1.0f);
    }
    std::vector<BonePose> shorter(3);
    EXPECT_FALSE(solve_limb_chain(s.bones, arm, {1, 1, 1}, shorter, options).reached);
}

// With segments of 0.3 and 0.25, a 150 degree bend leaves the hand about 0.15 from the shoulder.
// Reaches of 0.1 and 0.06 would need about 162 and 173 degrees, so there the limit has to win over
// the target; the 0.4 and 0.2 targets need only about 87 and 139.
TEST(LimbSolver, ElbowHingeNeverPassesItsLimit) {
    const Scene s = tw_rig_test::humanoid_scene();
    const int32_t arm[] = {8, 9, 10};
    std::vector<LimbHinge> hinges;
    Vec3 bend;
    ASSERT_TRUE(limb_bend_axis(s.bones, rest_pose_of(s.bones), arm, hinges, bend));
    // One hinge for each joint of the chain, in chain order, so index 1 is the elbow.
    ASSERT_EQ(hinges.size(), 3u);
    EXPECT_TRUE(hinges[1].active && hinges[1].limited);
    EXPECT_NEAR(hinges[1].max, 150 * kDeg, 1e-5f);
    const Vec3 origin = world_of(s, rest_pose_of(s.bones), 8);
    // Targets that ask for ever sharper elbows, down to the shoulder itself.
    for (float reach : {0.4f, 0.2f, 0.1f, 0.06f}) {
        std::vector<BonePose> pose = rest_pose_of(s.bones);
        LimbSolveOptions options;
        options.iterations = 20;
        options.tolerance = 1e-4f;
        options.hinges = hinges;
        // The pole comes from the same limb_bend_axis call as the hinges, so the solver is asked
        // to bend the elbow the way its hinge turns.
        options.pole = bend;
        solve_limb_chain(s.bones, arm, {origin.x + reach, origin.y, origin.z + 0.01f}, pose, options);
        EXPECT_LE(bend_at(s, pose, 8, 9, 10), 150 * kDeg + 1e-3f) << reach;
    }
    std::vector<LimbHinge> none;
    // A spine chain gives no bend axis, and neither does a chain of two joints, which has no
    // middle joint to bend.
    const int32_t spine[] = {2, 3, 4};
    EXPECT_FALSE(limb_bend_axis(s.bones, rest_pose_of(s.bones), spine, none, bend));
    EXPECT_FALSE(limb_bend_axis(s.bones, rest_pose_of(s.bones), std::span<const int32_t>(arm).first(2), none, bend));
}

TEST(JointLimits, ScalarRules) {
    struct Arc {
        float angle, min, max, want;
    } arcs[] = {
        {0.5f, -1, 1, 0.5f},
        {-170 * kDeg, -5 * kDeg, 150 * kDeg, 150 * kDeg},  // 40 degrees away across the half turn
        {-20 * kDeg, -5 * kDeg, 150 * kDeg, -5 * kDeg},
        {3.0f, -1, 1, 1},
    };
    // An angle outside the arc goes to the end that is nearer around the circle. For 3.0 in -1 to
    // 1, the maximum is 2 away and the minimum about 2.28 across the half turn, so the result is
    // 1.
    for (const Arc& a : arcs) EXPECT_NEAR(angle_in_arc(a.angle, a.min, a.max), a.want, 1e-5f) << a.angle;
    EXPECT_EQ(soft_limit(0.1f, 0.2f, 1.0f, 0.25f), 0.1f + 0.2f);  // below the zone: unchanged
    // The zone starts at 1.0 - 0.25 = 0.75. The unlimited sums 0.9, 2.1 and 50.1 all have to land
    // between there and the limit, however large the step.
    for (float delta : {0.8f, 2.0f, 50.0f}) {
        const float v = soft_limit(0.1f, delta, 1.0f, 0.25f);
        EXPECT_GT(v, 0.75f);
        EXPECT_LE(v, 1.0f);
    }
    EXPECT_EQ(limit_blend(0.1f), 0.0f);
    EXPECT_EQ(limit_blend(0.5f), 1.0f);
    JointAxisLimit e;
    e.min = -1;
    e.max = 3;
    EXPECT_NEAR(soft_margin(e, 0), 0.2617994f, 1e-6f);  // a quarter of 4, at most 15 degrees
    // A margin set on the axis replaces the derived one for that side, here 0.1 instead of about
    // 0.26.
    e.margin_low = 0.1f;
    EXPECT_EQ(soft_margin(e, 0), 0.1f);
}

TEST(JointLimits, ElbowBentTheWrongWay) {
    const Scene s = tw_rig_test::humanoid_scene();
    const std::vector<BonePose> rest = rest_pose_of(s.bones);
    // The left forearm hyperextended 10 degrees (minimum -5): with no
    // reference it comes back to -5; from a reference inside the range the
    // soft limit keeps it inside.
    const AxisFrames frames = bone_axis_frames(s.bones, rest, 9);
    // Stops the test before frames[0] is read if the elbow has no axis.
    ASSERT_EQ(frames.count, 1u);
    const Vec3 axis = frames.frames[0].correction_axis;
    std::vector<BonePose> bent = rest;
    // Ten degrees the natural way lies well inside -5 to 150, which makes this pose a usable
    // reference for the soft clamp below.
    rotate_bone_about(s.bones, bent, 9, axis, 10 * kDeg);
    std::vector<BonePose> over = rest;
    rotate_bone_about(s.bones, over, 9, axis, -10 * kDeg);
    const float measured = bone_axis_frames(s.bones, over, 9).frames[0].angle;
    EXPECT_NEAR(measured, -10 * kDeg, 1e-3f);
    // The angle is 5 degrees past the minimum; asking for more than 4 leaves room for rounding.
    // The headroom towards that minimum turns negative once it is passed.
    EXPECT_GT(bone_limit_excess(s.bones, over, 9), 4 * kDeg);
    EXPECT_LT(bone_limit_headroom(s.bones, over, 9)[0], 0.0f);

    std::vector<BonePose> hard = over;
    EXPECT_TRUE(clamp_bone_to_limits(s.bones, hard, {}, 9));
    EXPECT_NEAR(bone_axis_frames(s.bones, hard, 9).frames[0].angle, -5 * kDeg, 1e-3f);
    std::vector<BonePose> soft = over;
    EXPECT_TRUE(clamp_bone_to_limits(s.bones, soft, bent, 9));
    EXPECT_GT(bone_axis_frames(s.bones, soft, 9).frames[0].angle, -5 * kDeg);
    EXPECT_LT(bone_limit_excess(s.bones, soft, 9), 1e-4f);
}

TEST(JointLimits, BonesWithoutRows) {
    const Scene s = tw_rig_test::humanoid_scene();
    std::vector<BonePose> pose = rest_pose_of(s.bones);
    // Turned about 143 degrees, so the ball bone shows that a bone without a row is left alone
    // however far it is bent.
    pose[18].rotation = quat_from_axis_angle({1, 0, 0}, 2.5f);
    for (int32_t bone : {0, 18, 40, -1}) {  // root, ball_l, no bone, no bone
        std::vector<BonePose> p = pose;
        EXPECT_FALSE(clamp_bone_to_limits(s.bones, p, {}, bone)) << bone;
        EXPECT_EQ(bone_limit_excess(s.bones, p, bone), 0.0f) << bone;
        // The largest float stands for no limit, so callers can take a minimum over headrooms
        // without a special case.
        for (float room : bone_limit_headroom(s.bones, p, bone))
            EXPECT_EQ(room, std::numeric_limits<float>::max()) << bone;
    }
    // Each spine bone takes the one "spine" row: a 60 degree twist comes
    // back to 30.
    for (int32_t bone : {2, 3, 4}) {
        std::vector<BonePose> p = rest_pose_of(s.bones);
        p[size_t(bone)].rotation = quat_from_axis_angle({0, 1, 0}, 60 * kDeg);
        EXPECT_TRUE(clamp_bone_to_limits(s.bones, p, {}, bone)) << bone;
        EXPECT_NEAR(tw_rig_test::angle_between(p[size_t(bone)].rotation, quat_identity()), 30 * kDeg, 1e-3f) << bone;
    }
}


TEST(JointLimits, RingAxesFollowTheSegmentToTheChild) {
    const Scene s = tw_rig_test::humanoid_scene();
    const auto sub = [](Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const auto cross = [](Vec3 a, Vec3 b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const auto unit = [&](Vec3 v) {
        const float l = std::sqrt(dot(v, v));
        return Vec3{v.x / l, v.y / l, v.z / l};
    };
    // The elbow (one hinge, -5 to 150 degrees) and the shoulder (a hinge and
    // an outward lean, -30 degrees low while the arm points sideways), at
    // rest and turned about a slanted axis; the knee (hinge about the other
    // reference).
    const struct {
        int32_t joint, child;
        uint32_t count;
        float min0, max0;
    } joints[] = {{9, 10, 1, -5, 150}, {8, 9, 2, -50, 170}, {16, 17, 1, -5, 150}};
    for (const auto& c : joints) {
        for (float turn : {0.0f, 0.7f}) {
            std::vector<BonePose> pose = rest_pose_of(s.bones);
            rotate_bone_about(s.bones, pose, c.joint, unit({0.3f, 1, 0.5f}), turn);
            // Built after the turn, so the expected centre and radius come from the posed joint
            // and child, not from the rest pose.
            std::vector<Mat4> world;
            pose_world_matrices(s.bones, pose, world);
            const Vec3 at = world[size_t(c.joint)].translation(), child = world[size_t(c.child)].translation();
            const JointRingAxes r = joint_ring_axes(s.bones, pose, c.joint);
            ASSERT_EQ(r.count, c.count) << c.joint;
            EXPECT_NEAR(std::sqrt(dot(sub(r.centre, at), sub(r.centre, at))), 0, 1e-5f);
            EXPECT_NEAR(r.radius, std::sqrt(dot(sub(child, at), sub(child, at))), 1e-5f);
            EXPECT_NEAR(r.axes[0].min, c.min0 * kDeg, 1e-5f);
            EXPECT_NEAR(r.axes[0].max, c.max0 * kDeg, 1e-5f);
            // The lean's minimum depends on where the arm points, so it is compared only for the
            // unturned pose; the first axis keeps its range in both.
            if (c.count == 2 && turn == 0) {
                EXPECT_NEAR(r.axes[1].min, -30 * kDeg, 1e-4f) << "outward, sideways";
            }
            const Vec3 segment = unit(sub(child, at));
            for (uint32_t k = 0; k < r.count; ++k) {
                const JointRingAxis& a = r.axes[k];
                EXPECT_NEAR(dot(a.u, a.u), 1, 1e-4f);
                EXPECT_NEAR(dot(a.v, a.v), 1, 1e-4f);
                EXPECT_NEAR(dot(a.u, a.v), 0, 1e-4f);
                // The current angle points at the segment as the ring's
                // plane sees it.
                const Vec3 n = unit(cross(a.u, a.v));
                // Removes the part of the segment along the ring's normal, leaving its direction
                // as seen in the plane of u and v.
                const Vec3 in_plane = sub(segment, Vec3{n.x * dot(segment, n), n.y * dot(segment, n),
                                                        n.z * dot(segment, n)});
                if (dot(in_plane, in_plane) < 1e-6f) continue;  // the segment along the axis: no angle to show
                const Vec3 seen = unit(in_plane);
                // Angle 0 points along u and 90 degrees along v. The tolerance on the dot product
                // below allows about 0.8 degrees between this direction and the segment.
                const Vec3 current{std::cos(a.angle) * a.u.x + std::sin(a.angle) * a.v.x,
                                   std::cos(a.angle) * a.u.y + std::sin(a.angle) * a.v.y,
                                   std::cos(a.angle) * a.u.z + std::sin(a.angle) * a.v.z};
                EXPECT_NEAR(dot(current, seen), 1, 1e-4f) << "joint " << c.joint << " axis " << k << " turn " << turn;
            }
        }
    }
    // No row, no bone, a short pose.
    for (int32_t joint : {0, 1, 18, 40, -1}) EXPECT_EQ(joint_ring_axes(s.bones, rest_pose_of(s.bones), joint).count, 0u);
    EXPECT_EQ(joint_ring_axes(s.bones, std::vector<BonePose>(3), 9).count, 0u);
}

}  // namespace
