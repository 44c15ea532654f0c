/*
 * Checks how a scene's joints are located, moved, appended and looked up by name. Most cases start
 * from one small skeleton whose root is turned 90 degrees, so code that mixed up local and world
 * axes would give visibly wrong coordinates. Inverse binds are tested against the rest pose, since
 * placing or appending a joint has to keep the two in step. Refused calls are expected to leave
 * the scene as it was.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rig/rig_fixtures.h"
#include "tarnwick/scene/joints.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace {

using namespace tarnwick;
using tw_rig_test::make_bones;

// Wide enough for float rounding through a few chained matrix products, yet far below the
// whole-unit offsets of the skeletons.
constexpr float kEps = 1e-4f;

void expect_near(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, kEps) << what;
    EXPECT_NEAR(a.y, b.y, kEps) << what;
    EXPECT_NEAR(a.z, b.z, kEps) << what;
}

// Root at (1, 0, 0) turned 90 degrees about z, a child one unit along its
// x (so at (1, 1, 0)), a grandchild one further and a second child.
Scene rotated_chain() {
    Scene s;
    s.bones = make_bones({{"root", -1, {1, 0, 0}}, {"arm", 0, {1, 0, 0}}, {"hand", 1, {1, 0, 0}}, {"tail", 0, {0, 2, 0}}});
    // Quaternions are stored x, y, z, w, so this is (0, 0, sin 45, cos 45). It is set after
    // make_bones, which is why the binds are computed below from the finished rest pose.
    s.bones[0].rest.rotation = {0, 0, 0.70710678f, 0.70710678f};
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, {}, world);
    for (size_t i = 0; i < world.size(); ++i) s.bones[i].inverse_bind = mat4_inverse(world[i]);
    return s;
}

std::vector<Vec3> positions(const Scene& s) {
    std::vector<Vec3> out;
    for (size_t i = 0; i < s.bones.size(); ++i) out.push_back(node_world_position(s, int32_t(i)));
    return out;
}

// A bone's rest world matrix times its inverse bind must be the identity, which is what Mat4{}
// holds. If a joint moved without its bind being recomputed, a skin in the rest pose would be
// deformed.
void expect_binds_invert_rest(const Scene& s) {
    std::vector<Mat4> world;
    pose_world_matrices(s.bones, {}, world);
    for (size_t i = 0; i < world.size(); ++i) {
        const Mat4 m = mat4_mul(world[i], s.bones[i].inverse_bind);
        for (int k = 0; k < 16; ++k) EXPECT_NEAR(m.m[k], Mat4{}.m[k], kEps) << "bone " << i << " element " << k;
    }
}

TEST(Joints, WorldPositions) {
    const Scene s = rotated_chain();
    // The root's own turn does not move it. It acts on the children: tail's local (0, 2, 0)
    // becomes (-2, 0, 0), and adding the root's (1, 0, 0) gives (-1, 0, 0).
    expect_near(node_world_position(s, 0), {1, 0, 0}, "a root stands at its rest translation");
    expect_near(node_world_position(s, 2), {1, 2, 0}, "through the turned root");
    expect_near(bone_world_position(s, 3), {-1, 0, 0}, "second child");
    expect_near(node_world_position(s, -1), {0, 0, 0}, "no bone");
    expect_near(node_world_position(s, 4), {0, 0, 0}, "past the end");
}

TEST(Joints, WalksEndOnParentCycles) {
    const Scene s = tw_rig_test::parent_cycle_scene();
    // Hips (2) under Spine (1), whose parent (2) does not precede it: Spine
    // counts as a root, as it does in the pose matrices.
    expect_near(node_world_position(s, 2), {0, 1.2f, 0}, "Hips");
    expect_near(node_world_position(s, 1), {0, 0.2f, 0}, "Spine");
    expect_near(node_world_position(s, 4), {0, 0.1f, 0}, "Head names itself");
    Scene moved = s;
    // Placing has to end on the cycle as well, and still land the joint exactly on the requested
    // point.
    EXPECT_TRUE(moved.place_node_world(2, {0, 2, 0}, false));
    expect_near(node_world_position(moved, 2), {0, 2, 0}, "placed in a cycle");
}

TEST(Joints, PlaceKeepsOrCarriesTheSubtree) {
    struct Case {
        bool move_children;
        Vec3 hand, tail;
    } cases[] = {
        {false, {1, 2, 0}, {-1, 0, 0}},  // the others keep their world positions
        {true, {3, 3, 0}, {-1, 0, 0}},   // the subtree travels with the joint
    };
    for (const Case& c : cases) {
        Scene s = rotated_chain();
        const uint64_t revision = s.revision;
        // The arm goes from (1, 1, 0) to (3, 2, 0), a shift of (2, 1, 0). Carried along, the hand
        // goes from (1, 2, 0) to (3, 3, 0); otherwise its local offset must change to hold it in
        // place.
        ASSERT_TRUE(s.place_node_world(1, {3, 2, 0}, c.move_children));
        expect_near(node_world_position(s, 1), {3, 2, 0}, "the joint");
        expect_near(node_world_position(s, 2), c.hand, "its child");
        expect_near(node_world_position(s, 3), c.tail, "outside the subtree");
        // One placement counts as one revision, however many bones had to be rewritten.
        EXPECT_EQ(s.revision, revision + 1);
        expect_binds_invert_rest(s);
        EXPECT_TRUE(s.place_bone_world(0, {0, 0, 0}, true));
    }
    Scene s = rotated_chain();
    const std::vector<Vec3> before = positions(s);
    // With four bones, 4 is the first index past the end. Both refusals must leave the revision
    // and every position untouched.
    EXPECT_FALSE(s.place_node_world(4, {1, 1, 1}, true));
    EXPECT_FALSE(s.place_node_world(-1, {1, 1, 1}, true));
    EXPECT_EQ(s.revision, 0u);
    for (size_t i = 0; i < before.size(); ++i) expect_near(positions(s)[i], before[i], "unchanged");
}

TEST(Joints, AppendUnderARotatedParent) {
    Scene s = rotated_chain();
    // The point is given in world space. Seen from the arm at (1, 1, 0) with its inherited turn,
    // it lies at (4, 1, 2), so storing the world offset unrotated would miss it.
    const int32_t k = s.append_joint(1, "tip_l", {0, 5, 2});
    ASSERT_EQ(k, 4);
    expect_near(node_world_position(s, k), {0, 5, 2}, "the new joint");
    const Vec4 origin = mat4_mul_vec4(s.bones[size_t(k)].inverse_bind, Vec4{0, 5, 2, 1});
    expect_near({origin.x, origin.y, origin.z}, {0, 0, 0}, "its bind maps the point to the origin");
    EXPECT_EQ(s.bones[size_t(k)].name, "tip_l");
    // Unlike a placement, appending leaves the revision alone.
    EXPECT_EQ(s.revision, 0u);
}

TEST(Joints, AppendRefusals) {
    Scene s = rotated_chain();
    // A parent is required, so a second root cannot be made this way.
    EXPECT_EQ(s.append_joint(-1, "x", {}), -1);
    EXPECT_EQ(s.append_joint(4, "x", {}), -1);
    EXPECT_EQ(s.bones.size(), 4u);
    // Skin influences hold 16-bit bone indices.
    Scene full;
    full.bones.resize(max_skeleton_bones);
    EXPECT_EQ(full.append_joint(0, "one too many", {}), -1);
    EXPECT_EQ(full.bones.size(), size_t(max_skeleton_bones));
    // With one slot freed the same call succeeds, which pins the limit to the exact count: the
    // highest index is max_skeleton_bones - 1.
    full.bones.pop_back();
    EXPECT_EQ(full.append_joint(0, "last", {}), int32_t(max_skeleton_bones - 1));
}

TEST(Joints, ExactNames) {
    const Scene s = rotated_chain();
    // The match is on the whole name and case-sensitive; a prefix or an empty skeleton gives -1.
    EXPECT_EQ(s.bone_index("hand"), 2);
    EXPECT_EQ(s.bone_index("Hand"), -1);
    EXPECT_EQ(s.bone_index("han"), -1);
    EXPECT_EQ(Scene{}.bone_index("hand"), -1);
}

}  // namespace
