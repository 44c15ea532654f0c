/*
 * Object curves are checked from keying to posing: helpers build one node and its keyed curves,
 * the timeline functions add or change keys, and the results are read back as transforms, points
 * or paths. Most cases share the pattern of a track named "Object" that holds curves for node 0.
 * The last case works without a timeline and compares two sets of node transforms, rest and posed,
 * through a parent chain that runs over bones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/anim/timeline_objects.h"
#include "tarnwick/anim/timeline_poses.h"
#include "tarnwick/scene/matrix.h"

namespace {

using namespace tarnwick;

// The two vertices match the two positions that the scenes below supply.
std::vector<SceneNode> one_node() {
    std::vector<SceneNode> nodes(1);
    nodes[0].vertex_count = 2;
    return nodes;
}

Curve keyed(int32_t index, uint8_t property, std::vector<std::pair<float, float>> keys) {
    Curve c = make_curve(kTargetObject, index, property);
    for (const auto& [t, v] : keys) c.set_key(make_key(t, v));
    // Auto tangents depend on neighbouring keys, so they are worked out once all keys are in.
    update_auto_tangents(c);
    return c;
}

TEST(TimelineObjects, HalfWeightRotationTurnsHalfway) {
    std::vector<SceneNode> nodes = one_node();
    nodes[0].local_transform = mat4_from_trs({1, 2, 3}, euler_degrees_to_quat({0, 0, 70}), {1, 1, 1});
    Timeline t = {make_track("Object")};
    t[0].weight = 0.5f;
    // One keyed rotation axis takes over the whole rotation: 90 at half weight gives 45 about x,
    // and the node's 70 about z is gone. Translation has no curve and keeps its value.
    track_curves(t[0]).push_back(keyed(0, kPropRx, {{0, 90}}));
    ASSERT_EQ(pose_objects(t, nodes, 0), 1u);
    Vec3 tr, s;
    Vec4 r;
    mat4_decompose(nodes[0].local_transform, tr, r, s);
    const Vec3 e = quat_to_euler_degrees(r);
    EXPECT_NEAR(e.x, 45, 1e-3);  // blended from no turn, not from the node's 70 about z
    EXPECT_NEAR(e.z, 0, 1e-3);
    EXPECT_NEAR(tr.x, 1, 1e-5);
}

TEST(TimelineObjects, KeyingContinuesTheTurn) {
    const std::vector<SceneNode> nodes = one_node();
    Timeline t = {make_track("Object")};
    track_curves(t[0]).push_back(keyed(0, kPropRx, {{0, 360}, {2, 380}}));
    // The matrix only knows a turn of 10 degrees. The curve passes 370 at time 1, so the key is
    // stored as 10 + 360; a plain 10 would spin the object back a full turn between its
    // neighbours.
    const Mat4 m = mat4_from_trs({0, 0, 0}, euler_degrees_to_quat({10, 0, 0}), {1, 1, 1});
    ASSERT_TRUE(key_object(t, nodes, 0, 1, m, kPartRotation));
    const Curve& rx = track_curves(t[0])[0];
    ASSERT_EQ(rx.keys.size(), 3u);
    EXPECT_NEAR(rx.keys[1].value, 370, 1e-3);
    // An empty part mask and a node index past the list are both refused.
    EXPECT_FALSE(key_object(t, nodes, 0, 1, m, 0));
    EXPECT_FALSE(key_object(t, nodes, 3, 1, m, kPartRotation));
}

TEST(TimelineObjects, TranslationSolveAndCentreMove) {
    Scene scene;
    scene.positions = std::vector<Vec3>{{-1, 0, 0}, {3, 2, 0}};
    scene.nodes = one_node();
    const std::vector<SceneNode>& nodes = scene.nodes;
    Timeline none;
    EXPECT_FALSE(move_object_centre_to(none, nodes, scene, 0, 0, {5, 5, 5}));  // no track to key
    EXPECT_TRUE(none.empty());

    Timeline t;
    // With the last argument true, a timeline without tracks gets an "Object" track; the centre
    // move above refused the same situation and left the timeline empty.
    ASSERT_TRUE(solve_object_translation(t, nodes, 0, 1, {4, 5, 6}, true));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, "Object");
    const Vec3 got = object_translation_at(nodes[0], t, 0, 1);
    EXPECT_NEAR(got.x, 4, 1e-4);
    EXPECT_NEAR(got.z, 6, 1e-4);
    // The centre of the geometry (1, 1, 0) lands on the point.
    ASSERT_TRUE(move_object_centre_to(t, nodes, scene, 0, 1, {10, 10, 10}));
    // At time 1 the translation was (4, 5, 6), which put the centre at (5, 6, 6). To bring it to
    // (10, 10, 10) the keyed translation has to become (9, 9, 10).
    const Vec3 c = object_point_at(nodes[0], t, 0, {1, 1, 0}, 1);
    EXPECT_NEAR(c.x, 10, 1e-4);
    EXPECT_NEAR(c.y, 10, 1e-4);
}

TEST(TimelineObjects, TweensRangesAndPaths) {
    Scene scene;
    scene.positions = std::vector<Vec3>{{0, 0, 0}, {0, 0, 0}};
    const std::vector<SceneNode> nodes = one_node();
    Timeline t = {make_track("Object")};
    track_curves(t[0]).push_back(keyed(0, kPropTx, {{0, 0}, {1, 10}}));
    track_curves(t[0]).push_back(keyed(0, kPropTy, {{0.5f, 3}}));  // nothing on one side
    ASSERT_TRUE(key_tween(t, 0, 0.25f, 0.5f, kPartTranslation));
    const std::vector<Curve>& curves = track_curves(t[0]);
    ASSERT_EQ(curves[0].keys.size(), 3u);
    // The tween mixes the neighbouring keys' values by the given 0.5, so 0 and 10 give 5 although
    // the new key sits at a quarter of the span.
    EXPECT_EQ(curves[0].keys[1].value, 5);
    EXPECT_EQ(curves[0].keys[1].link, 1);
    EXPECT_EQ(curves[1].keys.size(), 1u);
    EXPECT_FALSE(key_tween(t, 0, 0.25f, 0.5f, kPartRotation));

    const auto range = object_key_range(t, 0);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->first, 0);
    EXPECT_EQ(range->second, 1);
    Timeline single = {make_track("One")};
    track_curves(single[0]).push_back(keyed(0, kPropTx, {{2, 1}}));
    // A single key spans no time, so there is no range to report.
    EXPECT_FALSE(object_key_range(single, 0));

    EXPECT_EQ(motion_path(t, nodes, scene, 0, 0, 0.02f).path.size(), 3u);
    const MotionPath m = motion_path(t, nodes, scene, 0, 0, 1);
    // One second is sampled in 60 steps, and both ends count, hence 61 points.
    EXPECT_EQ(m.path.size(), 61u);
    // Key times of the x and y curves are merged in order; key_points runs parallel, so index 3 is
    // time 1.
    EXPECT_EQ(m.key_times, (std::vector<float>{0, 0.25f, 0.5f, 1}));
    EXPECT_NEAR(m.key_points[3].x, 10, 1e-4);
    // A span of zero length and a missing node both give an empty path.
    EXPECT_TRUE(motion_path(t, nodes, scene, 0, 1, 1).path.empty());
    EXPECT_TRUE(motion_path(t, nodes, scene, 4, 0, 1).path.empty());
}

TEST(TimelineObjects, InterpolationAt) {
    Curve c = make_curve(kTargetObject, 0, kPropTx);
    EXPECT_EQ(interpolation_at(c, 0), kInterpBezier);
    c.set_key(make_key(1, 0, kInterpStep));
    c.set_key(make_key(2, 0, kInterpLinear));
    EXPECT_EQ(interpolation_at(c, 0), kInterpStep);  // before the first: the first's
    // A time just short of a key counts as that key, so 1.9999 reads the key at 2 and not the step
    // key before it.
    EXPECT_EQ(interpolation_at(c, 1.9999f), kInterpLinear);
    EXPECT_EQ(key_index_at(c, 2.0002f), 1);
    EXPECT_EQ(key_index_at(c, 1.5f), -1);
}

}  // namespace

namespace {

// The matrix is stored by columns with the translation in elements 12 to 14; the point counts as
// having w = 1.
tarnwick::Vec3 moved_point(const tarnwick::Mat4& m, const tarnwick::Vec3& p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}

// A point of a node's geometry is kept where the node rests; the offset
// carries it to where the posed transforms put it, through the parents.
TEST(TimelineObjects, PoseOffsetsCarryGeometryFromRestToThePose) {
    using namespace tarnwick;
    // Node 0 draws bones 0 to 2; node 1 rides bone 2, as a merged scene
    // gives a part carried by a bone; node 2 names a bone no node draws.
    std::vector<SceneNode> rest(3);
    rest[0].local_transform = mat4_from_trs({0, 1, 0}, euler_degrees_to_quat({0, 0, 90}), {1, 1, 1});
    rest[0].bone_count = 3;
    // A parent is a bone index, not a node index: bone 2 falls in node 0's range of three, so node
    // 0 is the parent here.
    rest[1].parent = 2;
    rest[1].local_transform = mat4_from_trs({2, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
    rest[2].parent = 7;  // no chain
    std::vector<SceneNode> posed = rest;
    posed[0].local_transform = mat4_from_trs({0, 1, 5}, euler_degrees_to_quat({0, 0, 90}), {1, 1, 1});
    // Each offset undoes the rest chain and then applies the posed one. Node 1 has the same local
    // transform in both lists and moves only through its parent.
    const std::vector<Mat4> offsets = node_pose_offsets(rest, posed);
    ASSERT_EQ(offsets.size(), 3u);
    // The child's local origin rests at (0, 3, 0) (turned by its parent) and
    // follows the parent up by 5.
    const Vec3 at = moved_point(offsets[1], {0, 3, 0});
    EXPECT_NEAR(at.x, 0, 1e-5);
    EXPECT_NEAR(at.y, 3, 1e-5);
    EXPECT_NEAR(at.z, 5, 1e-5);
    const Vec3 unmoved = moved_point(offsets[2], {4, 5, 6});
    // With no parent chain and no change of its own the node must not move at all, hence the
    // tolerance of zero.
    EXPECT_NEAR(unmoved.x, 4, 0);
    EXPECT_NEAR(unmoved.z, 6, 0);
    // Lists of different lengths cannot be paired node by node, so nothing is returned.
    EXPECT_TRUE(node_pose_offsets(rest, std::vector<SceneNode>(2)).empty());
}

}  // namespace
