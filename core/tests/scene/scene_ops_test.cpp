/*
 * Builds small scenes by hand, runs one scene operation on each and compares arrays, nodes and
 * counters with values that can be worked out on paper. The builder numbers vertices by their x
 * coordinate, so a reordered array still shows where a vertex came from. Nodes start with triangle
 * ranges only, and assign_node_vertex_ranges must give them vertex ranges before bounds or baking
 * can be checked on them. A node's placed transform is already in its positions, while a pending
 * one waits for bake_node_transforms to apply it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"

using namespace tarnwick;

namespace {

// Ten vertices on the x axis, two nodes: node 0's triangles use 5-9, node 1's
// use 0-4.
Scene two_node_scene() {
    Scene s;
    std::vector<Vec3> p;
    std::vector<Vec2> uv;
    for (int i = 0; i < 10; ++i) {
        // x is the original index, so after a reorder positions[i].x names the old vertex now in
        // slot i. The alternating y keeps the triangles from collapsing to a line.
        p.push_back({float(i), float(i % 2), 0});
        uv.push_back({float(i), 0});
    }
    s.positions = p;
    s.uvs = uv;
    s.indices = std::vector<uint32_t>{5, 6, 7, 7, 8, 9, 0, 1, 2, 2, 3, 4};
    // The arguments 0, 2 are first triangle and triangle count, so this node owns index slots 0-5.
    // Vertex counts stay 0 until assign_node_vertex_ranges runs.
    add_node(s, "a", 0, 2, Mat4{});
    add_node(s, "b", 2, 2, Mat4{});
    return s;
}

Mat4 translation(float x, float y, float z) {
    Mat4 m;
    // Matrices are column-major, so elements 12 to 14 hold the translation.
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

}  // namespace

TEST(SceneOps, UniqueIdsCountUpFromOne) {
    // Other tests in the same process may have drawn ids already, so the first value is only
    // bounded from below and the next is checked relative to it.
    const uint64_t a = next_unique_id();
    EXPECT_GE(a, 1u);
    EXPECT_EQ(next_unique_id(), a + 1);
    const uint64_t s = next_skin_id();
    EXPECT_GE(s, 1u);
    EXPECT_EQ(next_skin_id(), s + 1);
}

TEST(SceneOps, VertexRangesReorderEveryArray) {
    Scene s = two_node_scene();
    Scene other = s;  // shares the arrays: must not see the permutation
    assign_node_vertex_ranges(s);
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.nodes[0].first_vertex, 0u);
    EXPECT_EQ(s.nodes[0].vertex_count, 5u);
    EXPECT_EQ(s.nodes[1].first_vertex, 5u);
    EXPECT_EQ(s.nodes[1].vertex_count, 5u);
    // Node 0's vertices move to the front: old vertex 5 lands in slot 0 and old vertex 0 in slot
    // 5. The indices follow, so slot 0 changes from 5 to 0 and slot 6 from 0 to 5.
    EXPECT_EQ(s.positions[0].x, 5);
    EXPECT_EQ(s.uvs[0].x, 5);
    EXPECT_EQ(s.positions[5].x, 0);
    EXPECT_EQ(s.indices[0], 0u);
    EXPECT_EQ(s.indices[6], 5u);
    // Every triangle still names the same points.
    for (size_t k = 0; k < 12; ++k) EXPECT_EQ(s.positions[s.indices[k]].x, other.positions[other.indices[k]].x);
    EXPECT_EQ(other.positions[0].x, 0);
    EXPECT_EQ(other.indices[0], 5u);
}

TEST(SceneOps, VertexRangesKeepNodesThatShareVertices) {
    Scene s;
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    s.normals = std::vector<Vec3>(4, Vec3{0, 0, 1});
    s.colors = std::vector<Vec4>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    s.indices = std::vector<uint32_t>{0, 1, 2, 2, 1, 3};  // the quad's diagonal is shared
    // The two translations differ so that the checks can tell whether each node kept its own
    // transform through the rebuild.
    add_node(s, "left", 0, 1, translation(1, 0, 0));
    add_node(s, "right", 1, 1, translation(2, 0, 0));
    const Scene before = s;
    assign_node_vertex_ranges(s);
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.nodes[1].name, "right");
    EXPECT_EQ(s.nodes[1].local_transform.m[12], 2);
    EXPECT_EQ(s.positions.size(), 6u);  // vertices 1 and 2 duplicated for "right"
    EXPECT_EQ(s.normals.size(), 6u);
    EXPECT_EQ(s.colors.size(), 6u);
    EXPECT_EQ(s.nodes[0].first_vertex, 0u);
    EXPECT_EQ(s.nodes[0].vertex_count, 3u);
    EXPECT_EQ(s.nodes[1].first_vertex, 3u);
    EXPECT_EQ(s.nodes[1].vertex_count, 3u);
    for (size_t k = 0; k < 6; ++k) {
        // Three index slots per triangle and one triangle per node: slots 0-2 belong to node 0,
        // slots 3-5 to node 1.
        const uint32_t node = k < 3 ? 0 : 1;
        EXPECT_GE(s.indices[k], s.nodes[node].first_vertex);
        EXPECT_LT(s.indices[k], s.nodes[node].first_vertex + s.nodes[node].vertex_count);
        EXPECT_EQ(s.positions[s.indices[k]].x, before.positions[before.indices[k]].x);
        EXPECT_EQ(s.positions[s.indices[k]].y, before.positions[before.indices[k]].y);
        EXPECT_EQ(s.colors[s.indices[k]].x, before.colors[before.indices[k]].x);
    }
}

TEST(SceneOps, VertexRangesKeepNodesThatDoNotTile) {
    Scene s = two_node_scene();
    // Out of order and overlapping: node 0 covers both triangles of node 1's
    // range and one more.
    s.nodes[0].first_triangle = 1;
    s.nodes[0].triangle_count = 3;
    s.nodes[1].first_triangle = 0;
    s.nodes[1].triangle_count = 2;
    assign_node_vertex_ranges(s);
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.nodes[0].name, "a");
    // Node 0 owns triangles 1-3, node 1 only triangle 0 (triangle 1 went to
    // the first node holding it).
    EXPECT_EQ(s.nodes[1].vertex_count, 3u);
    // Triangles 1-3 use eight distinct vertices (7-9 and 0-4) and triangle 0 uses three (5-7).
    // Vertex 7 is needed on both sides, so ten positions are no longer enough for separate ranges.
    uint32_t total = s.nodes[0].vertex_count + s.nodes[1].vertex_count;
    EXPECT_LE(total, s.positions.size());
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_GE(s.indices[k], s.nodes[1].first_vertex);
        EXPECT_LT(s.indices[k], s.nodes[1].first_vertex + s.nodes[1].vertex_count);
    }
}

TEST(SceneOps, VertexRangesDropASingleNodeAndKeepExistingRanges) {
    Scene s = two_node_scene();
    // With one node left the call empties the node list instead of giving that node a range.
    s.nodes.resize(1);
    assign_node_vertex_ranges(s);
    EXPECT_TRUE(s.nodes.empty());

    Scene t = two_node_scene();
    // A single non-zero vertex count is enough for the call to treat ranges as present and return,
    // leaving the arrays and node 0's zero count as they were.
    t.nodes[1].vertex_count = 3;
    assign_node_vertex_ranges(t);
    EXPECT_EQ(t.positions[0].x, 0);  // untouched
    EXPECT_EQ(t.nodes[0].vertex_count, 0u);
}

TEST(SceneOps, NormalsAreAngleWeightedWithFallbacks) {
    Scene s;
    // A flat square of two triangles, a degenerate triangle and an unused vertex.
    s.positions = std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                    {5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {9, 9, 9}};
    // The square is wound clockwise seen from +z: for 0, 2, 1 the cross product of edges (1, 1, 0)
    // and (1, 0, 0) is (0, 0, -1), hence the normals of -1 below.
    s.indices = std::vector<uint32_t>{0, 2, 1, 0, 3, 2, 4, 5, 6};
    generate_normals(s, nullptr, nullptr);
    ASSERT_EQ(s.normals.size(), 8u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.normals[i].z, -1, 1e-6f);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(s.normals[i].z, 1);  // degenerate and unused: (0, 0, 1)

    // A cancel before the first triangle leaves the fallback everywhere.
    generate_normals(s, [](void*) { return true; }, nullptr);
    // The first run left -1 here, so reading 1 proves the cancelled run had already replaced the
    // old normals.
    EXPECT_EQ(s.normals[0].z, 1);
}

TEST(SceneOps, NodeBoundsAndLocalBounds) {
    Scene s = two_node_scene();
    assign_node_vertex_ranges(s);
    // Set after the positions exist, so it describes where they already are. World bounds ignore
    // it (x 0 to 4), and local bounds undo it: 0 - 10 = -10 and 4 - 10 = -6.
    s.nodes[1].placed_transform = translation(10, 0, 0);
    compute_node_bounds(s);
    EXPECT_EQ(s.nodes[0].bounds.min_x, 5);
    EXPECT_EQ(s.nodes[0].bounds.max_x, 9);
    EXPECT_EQ(s.nodes[1].bounds.max_x, 4);
    compute_node_local_bounds(s);
    EXPECT_EQ(s.nodes[1].local_bounds.min_x, -10);
    EXPECT_EQ(s.nodes[1].local_bounds.max_x, -6);
    EXPECT_EQ(node_local_bounds(s, s.nodes[1]).max_x, -6);
}

TEST(SceneOps, LocalBoundsAgreeAcrossParallelPieces) {
    Scene s;
    const size_t n = 200000;
    std::vector<Vec3> p(n);
    // y is the row number, i / 1000. Node a ends at vertex 149999, row 149; node b covers rows 150
    // to 199, which its placement of 150 turns into local rows 0 to 49. Losing the last piece of a
    // split range would lower a maximum.
    for (size_t i = 0; i < n; ++i) p[i] = {float(i % 1000), float(i / 1000), 0};
    s.positions = p;
    SceneNode a, b;
    a.vertex_count = 150000;
    b.first_vertex = 150000;
    b.vertex_count = 50000;
    b.placed_transform = translation(0, 150, 0);
    s.nodes = {a, b};
    compute_node_local_bounds(s);
    compute_node_bounds(s);
    EXPECT_EQ(s.nodes[0].local_bounds.max_y, 149);
    EXPECT_EQ(s.nodes[1].local_bounds.min_y, 0);
    EXPECT_EQ(s.nodes[1].local_bounds.max_y, 49);
    EXPECT_EQ(s.nodes[1].bounds.max_y, 199);
}

TEST(SceneOps, LandscapeNodeTakesLandscapeBoundsEvenFromAGridAlone) {
    Scene s = two_node_scene();
    assign_node_vertex_ranges(s);
    // The landscape is 4 wide and centred, so min_x is -2, and the highest grid value gives max_y
    // 3. Node 1's own vertices would give 0 and 1 instead, which shows that the grid wins.
    auto grid = std::make_shared<LandscapeHeights>();
    grid->n = 2;
    grid->values = {0, 1, 2, 3};
    s.landscape.heights = grid;
    s.landscape.size_x = s.landscape.size_z = 4;
    s.landscape.resolution = 16;
    s.landscape.node = 1;
    compute_node_bounds(s);
    EXPECT_EQ(s.nodes[1].bounds.min_x, -2);
    EXPECT_EQ(s.nodes[1].bounds.max_y, 3);
}

TEST(SceneOps, BakeNodeTransforms) {
    Scene s = two_node_scene();
    assign_node_vertex_ranges(s);
    s.normals = std::vector<Vec3>(10, Vec3{1, 0, 0});
    const uint64_t rev = s.revision;
    bake_node_transforms(s);  // all identity: nothing, not even the revision
    EXPECT_EQ(s.revision, rev);

    // Scales x by 2 and moves z by 3. Slot 9 holds old vertex 4, which goes from x 4 to x 8 and z
    // 3, while the scene's max_x stays 9 because of node 0's old vertex 9.
    Mat4 m = mat4_from_trs({0, 0, 3}, {0, 0, 0, 1}, {2, 1, 1});
    s.nodes[1].pending_transform = m;
    // Raised by hand so that the bake can be seen clearing it.
    s.caches.a_valid = 1;
    bake_node_transforms(s);
    EXPECT_EQ(s.revision, rev + 1);
    EXPECT_EQ(s.caches.a_valid, 0);
    EXPECT_EQ(s.positions[5].x, 0);   // node 1 holds the old vertices 0-4
    EXPECT_EQ(s.positions[9].x, 8);
    EXPECT_EQ(s.positions[9].z, 3);
    EXPECT_EQ(s.positions[0].z, 0);   // node 0 unchanged
    // The inverse transpose halves x, giving (0.5, 0, 0), so only renormalising brings the length
    // back to 1.
    EXPECT_NEAR(s.normals[9].x, 1, 1e-6f);  // unit after the inverse transpose
    EXPECT_EQ(s.bounds.max_x, 9);
    EXPECT_EQ(s.bounds.max_z, 3);
    EXPECT_EQ(s.nodes[1].placed_transform.m[14], 3);
    EXPECT_FALSE(scene_has_node_transforms(s));
}

TEST(SceneOps, TransformBonesMovesRootsOfTheRange) {
    Scene s;
    s.bones.resize(3);
    s.bones[1].parent = 0;
    s.bones[2].parent = 1;
    AnimClip clip;
    clip.frame_count = 2;
    // Two frames of three bones, stored frame by frame: pose 4 is bone 1 in frame 1, pose 5 is
    // bone 2 in frame 1.
    clip.poses = SharedVec<BonePose>(6);
    s.clips.push_back(clip);
    transform_bones(s, 1, 2, translation(0, 5, 0));
    EXPECT_EQ(s.bones[0].rest.translation.y, 0);
    EXPECT_NEAR(s.bones[1].rest.translation.y, 5, 1e-6f);  // its parent lies outside the range
    EXPECT_EQ(s.bones[2].rest.translation.y, 0);            // moves with its parent
    EXPECT_NEAR(s.clips[0].poses[4].translation.y, 5, 1e-6f);
    EXPECT_EQ(s.clips[0].poses[5].translation.y, 0);
    // Bone 2 keeps its local rest pose but rises by 5 with its parent, so its inverse bind must
    // take 5 off again.
    EXPECT_NEAR(s.bones[2].inverse_bind.m[13], -5, 1e-6f);
}

TEST(SceneOps, LightNodesAndDefaultNode) {
    Scene s = two_node_scene();
    assign_node_vertex_ranges(s);
    // Node 0 spans x 5..9, node 1 x 0..4; a light at x 4.5 is equally near.
    SceneLight a, b, c;
    a.position = {4.5f, 0, 0};
    b.position = {20, 0, 0};
    c.node = 1;
    s.lights = {a, b, c};
    resolve_light_nodes(s);
    ASSERT_EQ(s.light_nodes.size(), 3u);
    // Both boxes are 0.5 away and the tie goes to the lower index. The light at 20 is 11 from node
    // 0 and 16 from node 1. The third light already names a node, so it gets -1.
    EXPECT_EQ(s.light_nodes[0], 0);
    EXPECT_EQ(s.light_nodes[1], 0);
    EXPECT_EQ(s.light_nodes[2], -1);
    // x is 2 past the box, y is inside and z is 2 below: 4 + 0 + 4 = 8.
    EXPECT_EQ(point_box_distance_sq(Bounds{0, 0, 0, 1, 1, 1}, {3, 0.5f, -2}), 8.0f);
    // Default bounds are empty and can't be nearest to anything.
    EXPECT_EQ(nearest_box({Bounds{}, Bounds{}}, {0, 0, 0}), -1);

    Scene d;
    d.positions = std::vector<Vec3>{{1, 2, 3}};
    d.bounds = Bounds{1, 2, 3, 1, 2, 3};
    SceneLight glow;
    glow.source = 2;
    d.lights = {glow};
    // Geometry without nodes gets one node covering it all, and the light is attached to that
    // node. A scene without geometry, as below, gets none.
    ensure_default_node(d);
    ASSERT_EQ(d.nodes.size(), 1u);
    EXPECT_EQ(d.nodes[0].vertex_count, 1u);
    EXPECT_EQ(d.nodes[0].bounds.max_z, 3);
    EXPECT_EQ(d.lights[0].node, 0);
    Scene empty;
    ensure_default_node(empty);
    EXPECT_TRUE(empty.nodes.empty());
}

TEST(SceneOps, Variants) {
    Scene s;
    s.indices = std::vector<uint32_t>(9, 0);
    s.triangle_materials = std::vector<uint32_t>{0, 0, 0};
    EXPECT_FALSE(select_variant(s, 0));  // no mappings
    EXPECT_EQ(default_variant_index(s), -1);
    s.variant_names = {"red", "blue"};
    EXPECT_EQ(default_variant_index(s), 0);
    s.variant_mappings.push_back({1, 5, 0, {2, 0}});  // past the end: clamped
    // Variant 1 maps the range to material 0, which the triangles already have, so it now counts
    // as the default. Variant 0 would change triangles 1 and 2 to material 2.
    EXPECT_EQ(default_variant_index(s), 1);
    EXPECT_TRUE(select_variant(s, 0));
    EXPECT_EQ(s.active_variant, 0);
    EXPECT_EQ(s.triangle_materials[0], 0u);
    EXPECT_EQ(s.triangle_materials[2], 2u);
    const uint64_t rev = s.revision;
    // Choosing the active variant again reports no change and leaves the revision alone.
    EXPECT_FALSE(select_variant(s, 0));
    EXPECT_EQ(s.revision, rev);
    EXPECT_TRUE(select_variant(s, 7));  // past the names: the defaults
    EXPECT_EQ(s.active_variant, -1);
    EXPECT_EQ(s.triangle_materials[2], 0u);
}

TEST(SceneOps, AddNodeRules) {
    Scene s;
    s.indices = std::vector<uint32_t>(12, 0);
    add_node(s, "zero", 0, 0, Mat4{});
    EXPECT_TRUE(s.nodes.empty());
    // Twelve indices make four triangles, so a tail from triangle 1 holds three. A tail from 4
    // would hold none and is not added.
    add_tail_node(s, "tail", 1, translation(1, 2, 3));
    ASSERT_EQ(s.nodes.size(), 1u);
    EXPECT_EQ(s.nodes[0].triangle_count, 3u);
    EXPECT_EQ(s.nodes[0].placed_transform.m[13], 2);
    add_tail_node(s, "past", 4, Mat4{});
    EXPECT_EQ(s.nodes.size(), 1u);
    // 65536 nodes is the limit; a further add is dropped without an error.
    s.nodes.resize(0x10000);
    add_node(s, "full", 0, 1, Mat4{});
    EXPECT_EQ(s.nodes.size(), 0x10000u);
}

TEST(SceneOps, SmallPredicates) {
    Scene s;
    s.nodes.resize(2);
    EXPECT_FALSE(scene_has_node_transforms(s));
    // NaN equals nothing, so this matrix does not pass for identity.
    s.nodes[1].pending_transform.m[3] = NAN;
    EXPECT_TRUE(scene_has_node_transforms(s));
    s.nodes[0].first_bone = 2;
    s.nodes[0].bone_count = 2;
    s.nodes[0].pending_transform = translation(1, 0, 0);
    // The node's bones are 2 and 3. Bone 4 is just past the range and gets the identity.
    EXPECT_EQ(node_pending_for_bone(s, 3).m[12], 1);
    EXPECT_EQ(node_pending_for_bone(s, 4).m[12], 0);

    SharedVec<SkinInfluence> skin(2);
    EXPECT_FALSE(scene_has_skin_weights(skin));
    // One non-zero weight, even in the last slot of the last vertex, is enough.
    skin.at_mut(1).weights[3] = 0.1f;
    EXPECT_TRUE(scene_has_skin_weights(skin));

    Material m;
    EXPECT_FALSE(material_needs_tangents(m));
    m.anisotropy_strength = 0.5f;
    EXPECT_TRUE(material_needs_tangents(m));
    EXPECT_NEAR(angle_between({1, 0, 0}, {1.0001f, 0, 0}), 0, 1e-6f);  // dot clamped
}

TEST(SceneOps, AngleBetweenAgreesWithAcosOverTheWholeRange) {
    // The dot of (1, 0, 0) and (d, 0, 0) is d; out of range it is clamped.
    for (int i = -10010; i <= 10010; ++i) {
        // Runs from -1.001 to 1.001. Dividing an integer, rather than adding up steps, hits -1, 0
        // and 1 exactly.
        const float d = float(i) / 10000.0f;
        const double want = std::acos(std::clamp(double(d), -1.0, 1.0));
        // Within two float steps of the true angle (one step is 2.4e-7 near pi).
        EXPECT_NEAR(angle_between({1, 0, 0}, {d, 0, 0}), want, 5e-7) << "dot " << d;
    }
}
