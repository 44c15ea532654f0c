// Where the objects of a composed scene sit: their world matrices, the
// rows each owns, node boxes, how far the placed model stands off its
// bounds, and the boxes a selection drag measures against.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene/matrix.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/input/input_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Checks the matrices, row owners, boxes and ground gap worked out from a scene's objects, mostly
// on a hidden viewer showing two boxes. Each test that needs a viewer builds its own, so a
// placement changed in one cannot reach another. The expected numbers follow from where the boxes
// rest: the first ends at x 0.5 and the second spans x 2 to 3. Objects are placed through one
// helper that also poses the scene's rows, because the boxes are read from the rows and the
// matrices from the objects.
bool is_identity(const Mat4& m) {
    const Mat4 one;
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != one.m[i]) return false;
    return true;
}

// Sets the translation outright rather than adding to it, so a second call replaces the first. The
// rows must be posed again afterwards, or the node boxes would still show the old place.
void move_object(ViewerState& s, int32_t i, Vec3 t) {
    s.objects[size_t(i)].t = t;
    pose_scene_nodes(s.objects, s.scene);
}

}  // namespace

TEST(ObjectMatrices, WorldMatrixCarriesTheObjectsOwnPlacement) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // An index on either side of the object list gives the identity instead of reading outside it.
    EXPECT_TRUE(is_identity(object_world_matrix(s, -1)));
    EXPECT_TRUE(is_identity(object_world_matrix(s, int32_t(s.objects.size()))));
    EXPECT_TRUE(is_identity(object_anchor_matrix(s, 2)));
    move_object(s, 1, {0, 0.5f, 0});
    // The second box's own offset along x lies in its vertices, so the matrix carries just the
    // placement and x stays 0.
    const Vec3 t = object_world_matrix(s, 1).translation();
    EXPECT_NEAR(t.x, 0, 1e-5);
    EXPECT_NEAR(t.y, 0.5f, 1e-5);
    // A follower whose parent has no row keeps its stored anchor alone.
    s.objects[1].parent = 0;
    s.objects[0].hidden = true;
    // Element 12 is the x that translation() returns. The hidden parent must add nothing, so the
    // stored 7 comes back exactly.
    s.objects[1].base.m[12] = 7;
    const Vec3 a = object_anchor_matrix(s, 1).translation();
    EXPECT_EQ(a.x, 7);
}

TEST(ObjectMatrices, EveryRowMapsToTheObjectThatOwnsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    EXPECT_TRUE(node_object_map(s).empty()) << "no model";
    show_two_boxes(s);
    const std::vector<int32_t> map = node_object_map(s);
    ASSERT_EQ(map.size(), s.scene.nodes.size());
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 1);
    // A model opened alone: every row is object 0.
    HiddenViewer alone;
    show_model(alone.s, box_mesh({0, 0, 0}, {1, 1, 1}));
    SceneNode extra;
    // The second row has no object of its own to name it, yet it still belongs to object 0.
    alone.s.scene.nodes.resize(2);
    for (int32_t o : node_object_map(alone.s)) EXPECT_EQ(o, 0);
    // The rows stay in the scene, but with no content shown none of them may be given an owner.
    alone.s.content_kind = ContentKind::nothing;
    for (int32_t o : node_object_map(alone.s)) EXPECT_EQ(o, -1);
}

TEST(ObjectMatrices, NodeBoundsFollowTheNodesPlacement) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    move_object(s, 1, {1, 0, 0});
    // The box rests at x 2 to 3, so a move of 1 puts it at 3 to 4 and its middle at 3.5.
    const Bounds b = node_bounds(s.scene, 1);
    EXPECT_NEAR(b.min_x, 3, 1e-5);
    EXPECT_NEAR(b.max_x, 4, 1e-5);
    const NodeBox w = node_world_box(s.scene.nodes[1]);
    EXPECT_NEAR(w.box.min_x, 3, 1e-5);
    EXPECT_NEAR(w.point.x, 3.5f, 1e-5);
    // Out of range, or a vertex range past the vertices: the scene bounds.
    for (int64_t n : {int64_t(-1), int64_t(2)}) EXPECT_EQ(node_bounds(s.scene, n).max_x, s.scene.bounds.max_x);
    s.scene.nodes[1].first_vertex = 1000;
    EXPECT_EQ(node_bounds(s.scene, 1).min_x, s.scene.bounds.min_x);
    SceneNode empty;
    // A node without vertices has an invalid box, not an empty one at the origin.
    EXPECT_FALSE(node_world_box(empty).box.valid());
}

TEST(ObjectMatrices, GroundGapMeasuresThePlacedModelAgainstItsBounds) {
    HiddenViewer v;
    ViewerState& s = v.s;
    EXPECT_EQ(ground_gap(s), 0) << "no bounds";
    show_two_boxes(s);
    EXPECT_EQ(ground_gap(s), 0);
    // The gap follows the lowest box: one raised by 0.5 and one at 0 give 0.
    move_object(s, 0, {0, 0.5f, 0});
    EXPECT_EQ(ground_gap(s), 0) << "the other box still rests on the bottom";
    // With the boxes at 0.5 and 0.25 the lower one decides, giving 0.25.
    move_object(s, 1, {0, 0.25f, 0});
    EXPECT_NEAR(ground_gap(s), 0.25f, 1e-5);
    // The placement replaces the earlier 0.25, so the gap is -0.75 and not -0.5; a model sunk
    // below its bounds gives a negative gap.
    move_object(s, 1, {0, -0.75f, 0});
    EXPECT_NEAR(ground_gap(s), -0.75f, 1e-5);
}

TEST(ObjectMatrices, ASelectionDragCollectsTheOtherBoxes) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // Leftover boxes from an earlier drag, which must be gone once a drag starts with nothing
    // picked.
    s.handles.selection.other_boxes.resize(3);
    s.pointer.picked_object = -1;
    s.handles.selection = selection_drag_for(s);
    EXPECT_FALSE(s.handles.selection.selection_box.valid());
    EXPECT_TRUE(s.handles.selection.other_boxes.empty());
    s.pointer.picked_object = 1;
    move_object(s, 1, {1, 0, 0});
    s.handles.selection = selection_drag_for(s);
    const SelectionDrag& d = s.handles.selection;
    EXPECT_NEAR(d.selection_box.min_x, 3, 1e-5);
    // The origin is the object's placement, 1, and not a point of its box, which starts at 3.
    EXPECT_NEAR(d.selection_origin.x, 1, 1e-5);
    ASSERT_EQ(d.other_boxes.size(), 1u);
    // The one other box is the first object's, still at rest and ending at 0.5.
    EXPECT_NEAR(d.other_boxes[0].box.max_x, 0.5f, 1e-5);
    EXPECT_EQ(d.selection_rows, 1u | (1u << 16));
}

// Indices at or past the material count are ignored and repeats count once: with two materials, 5,
// 1 and 9 leave just index 1, so the count is 1. With no materials even index 0 is out of range.
TEST(ObjectMatrices, UsedMaterialsCountDistinctIndicesInRange) {
    struct Case {
        size_t materials;
        std::vector<uint32_t> per_triangle;
        int32_t used;
    } cases[] = {
        {0, {0, 0}, 0}, {3, {}, 0}, {3, {2, 2, 0}, 2}, {2, {0, 1, 1, 0}, 2}, {2, {5, 1, 9}, 1},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.materials.resize(c.materials);
        scene.triangle_materials = SharedVec<uint32_t>(std::vector<uint32_t>(c.per_triangle));
        EXPECT_EQ(used_material_count(scene), c.used);
    }
    Scene rigged;
    rigged.z_up = 1;
    rigged.bones.resize(3);
    // Positions are filled in so that the empty result below shows they were dropped, while the
    // bones and the up axis are carried over.
    rigged.positions = SharedVec<Vec3>(std::vector<Vec3>(4));
    const Scene bones = skeleton_scene(rigged);
    EXPECT_EQ(bones.bones.size(), 3u);
    EXPECT_EQ(bones.z_up, 1);
    EXPECT_TRUE(bones.positions.empty());
}
