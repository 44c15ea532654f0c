/*
 * Exercises the functions that edit a list of scene objects: pasting, removing, grouping,
 * following, detaching and splitting. Parent and piece links are indices into the list, so an edit
 * that adds or removes elements must renumber them. Most placement checks compose the list before
 * and after an edit and compare world positions, because local transforms may change while the
 * object has to stay where it was. follow_object, detach_object and carry_attached_objects also
 * take a composed scene and one matrix per node, so both must match the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_edits.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// Holds bounds and nodes but no vertices, which is enough for placing and splitting. Node i spans
// x from i to i + 1 whatever the size, and only the first has a name, so the others show how
// unnamed pieces are called.
std::shared_ptr<const Scene> box_model(float size, size_t nodes = 1, bool bones = false) {
    auto s = std::make_shared<Scene>();
    s->bounds = {0, 0, 0, size, size, size};
    s->nodes.resize(nodes);
    for (size_t i = 0; i < nodes; ++i) {
        s->nodes[i].bounds = {float(i), 0, 0, float(i) + 1, 1, 1};
        if (i == 0) s->nodes[i].name = "base";
    }
    if (bones) s->bones.resize(2);
    return s;
}

SceneObjectSource model_object(const char* name, float size = 1) {
    SceneObjectSource o;
    o.name = name;
    o.model = box_model(size);
    return o;
}

Vec3 apply(const Mat4& m, Vec3 p) {
    // The fourth component of 1 lets the translation take effect.
    const Vec4 v = mat4_mul_vec4(m, {p.x, p.y, p.z, 1});
    return {v.x, v.y, v.z};
}

void expect_near(const Vec3& a, const Vec3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// The object's world placement as composition poses it.
Mat4 world_of(const std::vector<SceneObjectSource>& list, size_t index) {
    // Composes the whole list afresh on each call, so the result reflects the current links and
    // transforms.
    Result<Scene> composed = compose_scene(list);
    EXPECT_TRUE(composed.ok());
    // EXPECT_TRUE records the failure but does not leave the function, so this return keeps a
    // missing value from being read.
    if (!composed.ok()) return Mat4{};
    // List positions and node positions differ, for example behind a group, so the index has to be
    // translated first.
    const int64_t row = object_row(list, int64_t(index));
    return composed.value().nodes[size_t(row)].pending_transform;
}

// One matrix per node in node order; the editing functions compare this length with the scene's.
std::vector<Mat4> placements_of(const Scene& s) {
    std::vector<Mat4> out;
    for (const SceneNode& n : s.nodes) out.push_back(n.pending_transform);
    return out;
}

}  // namespace

TEST(ObjectListOps, PasteShiftsLinksAndClearsIds) {
    std::vector<SceneObjectSource> list(8);
    std::vector<SceneObjectSource> copied(3);
    copied[0].id = 5;
    copied[0].carried_bone = 3;
    copied[0].parent = 4;
    copied[1].piece = 0;
    copied[1].parent = 0;
    copied[1].piece_index = 0;
    copied[2].parent = 1;
    copied[2].id = 9;
    // The copies land at 8, 9 and 10, so links among them grow by 8: piece 0 becomes 8 and parent
    // 1 becomes 9. The first copy takes the parent passed in, and with -1 it loses its bone as
    // well.
    EXPECT_EQ(append_object_list(list, copied, -1), 8);
    ASSERT_EQ(list.size(), 11u);
    EXPECT_EQ(list[8].parent, -1);
    EXPECT_EQ(list[8].carried_bone, -1);
    EXPECT_EQ(list[9].piece, 8);
    EXPECT_EQ(list[9].parent, 8);
    EXPECT_EQ(list[10].parent, 9);
    // The ids 5 and 9 are not taken over, so a pasted object does not share the id of its source.
    EXPECT_EQ(list[8].id + list[10].id, 0);
    // Eleven objects are numbered 0 to 10, so 11 is refused.
    EXPECT_EQ(append_object_list(list, copied, 11), -1) << "a parent past the list";
    EXPECT_EQ(append_object_list(list, {}, 0), -1);
    // Still starting at 11 shows that the two refused calls added nothing.
    EXPECT_EQ(append_object_list(list, copied, 2), 11);
    EXPECT_EQ(list[11].parent, 2);
    EXPECT_EQ(list[11].carried_bone, 3) << "a parent given keeps the bone";
}

TEST(ObjectListOps, RemovingTakesDependantsAndRenumbers) {
    // 0 file, 1 other, 2 piece of 1, 3 follows the piece, 4 follows 0.
    std::vector<SceneObjectSource> list(5);
    list[0].name = "file";
    list[1].name = "other";
    list[2].piece = 1;
    list[2].parent = 1;
    list[2].name = "piece";
    list[3].parent = 2;
    list[3].name = "rider";
    list[4].parent = 0;
    list[4].name = "follower";
    std::vector<SceneObjectSource> removed;
    // Removing 1 takes its piece 2, and with the piece the rider 3 that follows it. Objects 0 and
    // 4 remain, and 4 moves up to index 1.
    remove_object_with_dependants(list, 1, &removed);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "follower");
    EXPECT_EQ(list[1].parent, 0);
    ASSERT_EQ(removed.size(), 3u);
    // The 2 is the piece's position in the list before removal, not in the removed vector, where
    // the piece is at 1.
    EXPECT_EQ(removed[2].parent, 2) << "removed objects keep their old links";
    // An index past the end changes nothing, and the output for removed objects can be left out.
    remove_object_with_dependants(list, 7);
    EXPECT_EQ(list.size(), 2u);
}

TEST(ObjectListOps, DissolvingAGroupLeavesItsChildrenInPlace) {
    std::vector<SceneObjectSource> list = {model_object("first"), {}, model_object("child")};
    list[1].is_group = true;
    list[1].name = "group";
    // Quaternions are stored as x, y, z, w with the sine and cosine of half the angle, so 0.785
    // stands for a turn of 90 degrees.
    list[1].r = {0, std::sin(0.7853982f), 0, std::cos(0.7853982f)};  // a quarter turn about y
    list[2].parent = 1;
    list[2].t = {1, 0, 0};
    const Mat4 before = world_of(list, 2);
    // Object 0 is a model and not a group, so the call is refused.
    EXPECT_FALSE(dissolve_group(list, 0));
    ASSERT_TRUE(dissolve_group(list, 1));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].parent, -1);
    // The child has moved from index 2 to 1 because the group's place is gone. Its world matrix
    // must be the same although the turn now has to come from its own transform.
    const Mat4 after = world_of(list, 1);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(after.m[i], before.m[i], 1e-4f) << i;
}

TEST(ObjectListOps, AGroupWhoseMatrixCannotBeCarriedStays) {
    // A group squashed flat: its members could not carry its matrix as a
    // transform of their own, so nothing changes, not even the first member.
    std::vector<SceneObjectSource> list = {{}, model_object("a"), model_object("b")};
    list[0].is_group = true;
    // A y scale of zero makes the matrix singular.
    list[0].s = {1, 0, 1};
    list[1].parent = list[2].parent = 0;
    // Gives the first member a transform of its own, so a half-finished edit would show in the
    // checks below.
    list[1].t = {1, 2, 3};
    EXPECT_FALSE(dissolve_group(list, 0));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].is_group);
    for (size_t i : {size_t(1), size_t(2)}) EXPECT_EQ(list[i].parent, 0) << i;
    EXPECT_EQ(list[1].t.y, 2.0f);
    EXPECT_EQ(list[1].s.y, 1.0f);
}

TEST(ObjectListOps, MovingTheOriginKeepsTheObject) {
    SceneObjectSource o = model_object("m", 2);
    o.s = {2, 2, 2};
    o.t = {0.5f, 0, 0};
    const Mat4 before = o.local_matrix();
    const Vec3 p = o.origin_point();
    const Vec3 d{3, -1, 2};
    set_origin_keeping_placement(o, d);
    EXPECT_TRUE(o.has_origin);
    // Scaling works about the origin point, so moving that point from p to d shifts the object by
    // (scale - 1) * (p - d). At scale 2, t has to add d - p to cancel it.
    expect_near(o.t, {0.5f + d.x - p.x, d.y - p.y, d.z - p.z}, "t changes by d - p");
    const Mat4 after = o.local_matrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(after.m[i], before.m[i], 1e-4f) << i;
}

TEST(ObjectListOps, PlacingBesideNamingAndWalks) {
    Scene scene, model;
    scene.bounds = {0, 0, 0, 2, 1, 4};
    model.bounds = {-1, 1, -1, 1, 2, 1};
    // In x the model's left side at -1 goes to the scene's right side at 2 plus a gap of 0.15
    // times the width of 2, which gives 3.3. In y the lower sides meet, 0 - 1 = -1, and in z the
    // centres do, 2 - 0 = 2.
    expect_near(place_beside_scene(scene, model).translation(), {2 + 1 + 0.15f * 2, -1, 2}, "beside");
    model.bounds = Bounds{};
    EXPECT_EQ(place_beside_scene(scene, model).translation().x, 0);

    std::vector<SceneObjectSource> list(3);
    list[0].name = "Light 2";
    list[1].name = "Light 3";
    list[2].name = "Lamp";
    list[2].given_name = "Light";
    // Numbering starts at 2, and 2 and 3 are taken.
    EXPECT_EQ(unique_object_name(list, "Light"), "Light 4");
    EXPECT_EQ(unique_object_name(list, "Sun"), "Sun 2") << "never the base alone";

    list[1].parent = 0;
    list[2].parent = 1;
    // The walk starts at the second argument and goes up through the parents looking for the
    // third, so 2 reaches 0 by way of 1, but 0 never reaches 2.
    EXPECT_TRUE(is_self_or_ancestor(list, 2, 0));
    EXPECT_TRUE(is_self_or_ancestor(list, 2, 2));
    EXPECT_FALSE(is_self_or_ancestor(list, 0, 2));
    // Two equal indices are not enough: -1 names no object.
    EXPECT_FALSE(is_self_or_ancestor(list, -1, -1));
}

TEST(ObjectListOps, TextureLimitsWidenWhereObjectsShareATexture) {
    auto textured = std::make_shared<Scene>();
    textured->textures.resize(2);
    std::vector<SceneObjectSource> list(3);
    list[0].model = textured;
    list[0].texture_override = true;
    list[0].texture_min = 256;
    list[0].texture_max = 2048;
    list[1].is_group = true;
    list[1].texture_override = true;
    list[1].texture_min = 512;
    list[1].texture_max = 4096;
    list[2].model = textured;
    list[2].parent = 1;  // takes the group's limits
    using Pair = std::pair<uint32_t, uint32_t>;
    // Without a map, each model object adds its own two entries in list order, and the group adds
    // none because it has no textures.
    EXPECT_EQ(texture_limits_per_texture(list, 64, 1024, {}, 0),
              (std::vector<Pair>{{256, 2048}, {256, 2048}, {512, 4096}, {512, 4096}}));
    // Entries 0 and 2 meet in texture 0, which takes the lower minimum and the higher maximum: 256
    // and 4096. Entry 3 points at 7, past the three textures, and is ignored, so texture 2 keeps
    // the defaults.
    const std::vector<uint32_t> map = {0, 1, 0, 7};
    EXPECT_EQ(texture_limits_per_texture(list, 64, 1024, map, 3),
              (std::vector<Pair>{{256, 4096}, {256, 2048}, {64, 1024}}));
}

TEST(ObjectListEdits, PiecesOfSmallUnbonedModels) {
    struct Case {
        size_t nodes;
        bool bones;
        size_t pieces;
    };
    // Models with 2 to 256 nodes are split. One node would only repeat the whole, and a model with
    // bones is never split, however few nodes it has.
    const Case cases[] = {{1, false, 0}, {2, false, 2}, {256, false, 256}, {257, false, 0}, {3, true, 0}};
    for (const Case& c : cases) {
        std::vector<SceneObjectSource> list(1);
        list[0].model = box_model(1, c.nodes, c.bones);
        split_into_pieces(list, 0);
        ASSERT_EQ(list.size(), 1 + c.pieces) << c.nodes;
        // Without pieces the list has one element, and the checks below would read past its end.
        if (c.pieces == 0) continue;
        EXPECT_EQ(list[1].name, "base");
        // Unnamed pieces are numbered from 1 while piece_index counts from 0, so the piece with
        // index 1 is called "2".
        EXPECT_EQ(list[2].name, "2");
        EXPECT_EQ(list[2].piece, 0);
        EXPECT_EQ(list[2].parent, 0);
        EXPECT_EQ(list[2].piece_index, 1);
        // The bounds come from the piece's own node, which starts at x = 1, and not from the whole
        // model.
        EXPECT_EQ(list[2].scene.bounds.min_x, 1.0f);
    }
    std::vector<SceneObjectSource> list(1);
    split_into_pieces(list, 3);
    EXPECT_EQ(list.size(), 1u);
}

TEST(ObjectListEdits, FollowingAndDetachingKeepWorldPlacements) {
    std::vector<SceneObjectSource> list = {model_object("first"), model_object("parent"), model_object("child")};
    list[1].t = {4, 0, 0};
    list[1].r = {0, 0, std::sin(0.5f), std::cos(0.5f)};
    list[2].t = {0, 3, 1};
    Result<Scene> composed = compose_scene(list);
    ASSERT_TRUE(composed.ok());
    const std::vector<Mat4> placements = placements_of(composed.value());
    // The centre of the unit box serves as a probe: its world position must survive both edits,
    // even though the parent is moved and turned.
    const Vec3 where = apply(world_of(list, 2), {0.5f, 0.5f, 0.5f});

    // One matrix short of the node count.
    const std::vector<Mat4> short_list(placements.begin(), placements.end() - 1);
    EXPECT_FALSE(follow_object(list, composed.value(), short_list, 2, 1)) << "placements of another length";
    EXPECT_FALSE(follow_object(list, composed.value(), placements, 0, 1)) << "the first object never follows";
    EXPECT_FALSE(follow_object(list, composed.value(), placements, 2, 2)) << "itself";
    ASSERT_TRUE(follow_object(list, composed.value(), placements, 2, 1));
    EXPECT_EQ(list[2].parent, 1);
    expect_near(apply(world_of(list, 2), {0.5f, 0.5f, 0.5f}), where, "after following");
    // Object 2 follows 1 by now, so the reverse link would close a loop.
    EXPECT_FALSE(follow_object(list, composed.value(), placements, 1, 2)) << "its own descendant";

    // Composed again because the link and the child's transform have changed since the first
    // composition.
    Result<Scene> again = compose_scene(list);
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(detach_object(list, again.value(), placements_of(again.value()), 2));
    EXPECT_EQ(list[2].parent, -1);
    expect_near(apply(world_of(list, 2), {0.5f, 0.5f, 0.5f}), where, "after detaching");
    EXPECT_FALSE(detach_object(list, again.value(), placements_of(again.value()), 2)) << "follows nothing";

    // A group cannot be the target here; objects join one through group_objects.
    list.push_back({});
    list.back().is_group = true;
    Result<Scene> with_group = compose_scene(list);
    ASSERT_TRUE(with_group.ok());
    EXPECT_FALSE(follow_object(list, with_group.value(), placements_of(with_group.value()), 2, 3)) << "a group";
}

TEST(ObjectListEdits, GroupingAndExtracting) {
    std::vector<SceneObjectSource> list = {model_object("a"), model_object("b"), model_object("c")};
    list[2].parent = 1;
    const std::vector<int64_t> members = {1, 2};
    // The group is appended at the end, so indices held elsewhere stay valid. Object c leaves b
    // and follows the group directly.
    const int32_t g = group_objects(list, members, "Group");
    ASSERT_EQ(g, 3);
    EXPECT_EQ(list[1].parent, 3);
    EXPECT_EQ(list[2].parent, 3);
    EXPECT_EQ(list[3].name, "Group");
    EXPECT_TRUE(list[3].is_group);
    EXPECT_EQ(group_objects(list, std::vector<int64_t>{}, "x"), -1);
    EXPECT_EQ(group_objects(list, std::vector<int64_t>{9}, "x"), -1);
    // Both refused calls left the list at three objects and one group.
    EXPECT_EQ(list.size(), 4u);

    // Extracting a file with a follower: the file first, links remapped.
    std::vector<SceneObjectSource> source = {model_object("file"), model_object("rider")};
    // Gives the file its scene directly instead of a shared model, so extraction has to make the
    // shared model first.
    source[0].model.reset();
    source[0].scene.bounds = {0, 0, 0, 1, 1, 1};
    source[1].parent = 0;
    split_into_pieces(source, 0);  // one node: no pieces
    // Changes the source too: its scene becomes a shared model that both lists then point to, so
    // the data is not copied for the new list.
    const std::vector<SceneObjectSource> out = extract_object(source, 0);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].parent, -1);
    // The links count from the start of the new list, where the file is always element 0.
    EXPECT_EQ(out[1].parent, 0);
    ASSERT_TRUE(source[0].model);
    EXPECT_EQ(out[0].model, source[0].model) << "both lists share the model";
    std::vector<SceneObjectSource> with_piece(2);
    with_piece[1].piece_index = 0;
    with_piece[1].piece = 0;
    // A piece depends on the object it belongs to and cannot be extracted alone.
    EXPECT_TRUE(extract_object(with_piece, 1).empty());
}

TEST(ObjectListEdits, GroupingAParentWithItsChildFailsAndRestores) {
    std::vector<SceneObjectSource> list = {model_object("a"), model_object("b"), model_object("c")};
    list[2].parent = 1;
    // Grouping c and b under c's parent (b): b would follow the group that
    // follows b.
    const std::vector<int64_t> members = {2, 1};
    // The order of the members matters: the group takes the parent of the first one. With {1, 2}
    // that is no object and the grouping works; with {2, 1} it is b, which then cannot join.
    EXPECT_EQ(group_objects(list, members, "G"), -1);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].parent, -1);
    // The first member's link is checked as well, since a failed grouping must leave no trace of
    // the part already done.
    EXPECT_EQ(list[2].parent, 1);
}

TEST(ObjectListEdits, CarryingMovesFollowersByTheirParentsMotion) {
    std::vector<SceneObjectSource> list = {model_object("first"), model_object("parent"), model_object("child")};
    list[2].parent = 1;
    Result<Scene> composed = compose_scene(list);
    ASSERT_TRUE(composed.ok());
    Scene& s = composed.value();
    const std::vector<Mat4> before = placements_of(s);
    const int64_t p = object_row(list, 1), c = object_row(list, 2);
    // Moves only the parent's node, so before still holds its old placement and the difference is
    // the motion to hand on.
    s.nodes[size_t(p)].pending_transform = mat4_from_trs({0, 2, 0}, {0, 0, 0, 1}, {1, 1, 1});
    const Mat4 child_before = s.nodes[size_t(c)].pending_transform;
    carry_attached_objects(list, s, std::vector<Mat4>(before.begin(), before.end() - 1));
    EXPECT_EQ(s.nodes[size_t(c)].pending_transform.m[13], child_before.m[13]) << "wrong length: nothing";
    // The follower receives the parent's change of 2 in y on top of its own placement.
    carry_attached_objects(list, s, before);
    EXPECT_NEAR(s.nodes[size_t(c)].pending_transform.m[13], child_before.m[13] + 2, 1e-5f);
    // A follower that the posing moved with its parent already stays put.
    s.nodes[size_t(c)].pending_transform = child_before;
    // The entry at 2 marks the child as moved already. The parent still differs from before, so
    // without the mark another 2 would be added.
    const uint8_t moved[] = {0, 0, 1};
    carry_attached_objects(list, s, before, moved);
    EXPECT_EQ(s.nodes[size_t(c)].pending_transform.m[13], child_before.m[13]) << "moved twice";

    SceneObjectSource o;
    o.base = mat4_from_trs({1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
    // The base shift of 1 and the joint's 5 in y combine to (1, 5, 0). Had the joint's scale of 3
    // been kept, x would be 3.
    const Mat4 m = carried_object_matrix(o, Mat4{}, mat4_from_trs({0, 5, 0}, {0, 0, 0, 1}, {3, 3, 3}));
    expect_near(m.translation(), {1, 5, 0}, "the joint's scale is dropped");
}
