#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarnwick/composition/objects/composed_parts.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

std::vector<int32_t> ids_of(const std::vector<SceneObjectSource>& list) {
    std::vector<int32_t> ids;
    for (const SceneObjectSource& o : list) ids.push_back(o.id);
    return ids;
}

std::vector<SceneObjectSource> with_ids(std::vector<int32_t> ids) {
    std::vector<SceneObjectSource> list(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) list[i].id = ids[i];
    return list;
}

// A model of n nodes, with a skeleton when `bones` is set.
std::shared_ptr<const Scene> model_of(size_t nodes, bool bones = false) {
    auto s = std::make_shared<Scene>();
    s->nodes.resize(nodes);
    if (bones) s->bones.resize(2);
    return s;
}

}  // namespace

TEST(SceneObjects, IdAssignment) {
    struct Case {
        std::vector<int32_t> ids;
        int32_t counter;
        std::vector<int32_t> want;
        int32_t counter_after;
    } cases[] = {
        {{}, 0, {}, 1},
        {{5, 5, 0}, 1, {5, 6, 7}, 8},
        {{3, 0}, 10, {3, 10}, 11},
        {{2, 9, 2}, 0, {2, 9, 10}, 11},
        {{-1, 0}, 1, {-1, 1}, 2},  // -1 plus one wraps to 0 and raises nothing
        // Ids rising along the list stay; the counter still passes them.
        {{1, 2, 7}, 0, {1, 2, 7}, 8},
        {{1, 2, 7}, 20, {1, 2, 7}, 20},
        {{4, 2, 4}, 0, {4, 2, 5}, 6},
    };
    for (const Case& c : cases) {
        std::vector<SceneObjectSource> list = with_ids(c.ids);
        int32_t counter = c.counter;
        assign_object_ids(list, counter);
        EXPECT_EQ(ids_of(list), c.want);
        EXPECT_EQ(counter, c.counter_after);
    }
}

TEST(SceneObjects, DrawnObjects) {
    std::vector<SceneObjectSource> list(6);
    list[0].is_group = true;
    list[0].hidden = true;
    list[1].parent = 0;  // under the hidden group
    list[2].piece_index = 1;
    list[2].piece = 3;   // a visible piece is still not drawn by itself
    list[4].is_group = true;  // a visible group is never drawn
    list[5].parent = 4;
    EXPECT_EQ(root_object_indices(list), (std::vector<size_t>{3, 5}));

    // A chain of 70: the hidden top is 69 steps above the last object.
    std::vector<SceneObjectSource> chain(70);
    for (size_t i = 1; i < chain.size(); ++i) chain[i].parent = static_cast<int32_t>(i - 1);
    chain[0].hidden = true;
    const std::vector<size_t> drawn = root_object_indices(chain);
    EXPECT_EQ(drawn.size(), 5u);  // 65 .. 69 see only 64 ancestors
    EXPECT_EQ(drawn.front(), 65u);
    EXPECT_EQ(object_depth(chain, 69), 64);
    EXPECT_EQ(object_depth(chain, 3), 3);

    // A cycle neither hangs the walks nor counts as an ancestor of others.
    std::vector<SceneObjectSource> loop(3);
    loop[0].parent = 1;
    loop[1].parent = 0;
    EXPECT_TRUE(is_on_parent_chain(loop, 0, 1));
    EXPECT_FALSE(is_on_parent_chain(loop, 0, 2));
    EXPECT_EQ(object_depth(loop, 0), 64);
}

TEST(SceneObjects, NamesAndIds) {
    std::vector<SceneObjectSource> list(2);
    list[0].name = "chair.glb";
    list[1].name = "table.glb";
    list[1].given_name = "Table";
    list[1].id = 4;
    EXPECT_TRUE(has_object_named(list, "chair.glb"));
    EXPECT_TRUE(has_object_named(list, "Table"));
    EXPECT_FALSE(has_object_named(list, "table.glb"));
    EXPECT_FALSE(has_object_named(list, "Chair.glb"));
    EXPECT_EQ(find_object_by_id(list, 4), &list[1]);
    EXPECT_EQ(find_object_by_id(list, 5), nullptr);
}

TEST(SceneObjects, LocalTransform) {
    SceneObjectSource o;
    EXPECT_FALSE(o.has_local_transform());
    const Vec3 zero = o.origin_point();
    EXPECT_EQ(zero.x, 0);
    EXPECT_EQ(zero.z, 0);
    o.s = {1.0000005f, 1, 1};
    EXPECT_FALSE(o.has_local_transform());
    o.s = {1.00001f, 1, 1};
    EXPECT_TRUE(o.has_local_transform());
    o.reset_transform();
    o.t = {NAN, 0, 0};
    EXPECT_TRUE(o.has_local_transform());
    o.reset_transform();

    // Turned about its pivot (the model's centre), then moved.
    auto model = std::make_shared<Scene>();
    model->bounds = {1, 0, 0, 3, 2, 2};
    o.model = model;
    o.r = {0, 0, std::sin(0.7853982f), std::cos(0.7853982f)};  // 90 degrees about z
    o.s = {2, 2, 2};
    o.t = {0, 0, 5};
    const Mat4 m = o.local_matrix();
    const Vec4 centre = mat4_mul_vec4(m, Vec4{2, 1, 1, 1});
    EXPECT_NEAR(centre.x, 2, 1e-5f);
    EXPECT_NEAR(centre.y, 1, 1e-5f);
    EXPECT_NEAR(centre.z, 6, 1e-5f);

    SceneObjectSource back;
    back.model = model;
    ASSERT_TRUE(back.set_local_matrix(m));
    const Mat4 again = back.local_matrix();
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(again.m[i], m.m[i], 1e-5f) << i;

    // A singular or non-finite matrix is refused and changes nothing.
    Mat4 flat;
    flat.m[10] = 0;
    EXPECT_FALSE(back.set_local_matrix(flat));
    Mat4 broken;
    broken.m[13] = INFINITY;
    EXPECT_FALSE(back.set_local_matrix(broken));
    EXPECT_NEAR(back.t.z, 5, 1e-5f);
}

TEST(ObjectRows, RunsPiecesAndFollowers) {
    std::vector<SceneObjectSource> list(6);
    list[0].model = model_of(5);          // rows 0-4
    list[1].model = model_of(5, true);    // a skeleton: one row (5)
    list[2].piece = 0;                    // piece 2 of the first model
    list[2].piece_index = 2;
    list[3].is_group = true;              // a group with a follower
    list[4].parent = 3;                   // row 6
    list[5].piece = 0;
    list[5].piece_index = 5;              // past its file's rows

    EXPECT_EQ(object_row(list, 0), 0);
    EXPECT_EQ(object_row(list, 1), 5);
    EXPECT_EQ(object_row(list, 2), 2);
    EXPECT_EQ(object_row(list, 3), -1);
    EXPECT_EQ(object_row(list, 4), 6);
    EXPECT_EQ(object_row(list, 5), -1);
    EXPECT_EQ(object_row(list, 9), -1);

    EXPECT_EQ(object_at_row(list, 2), 2);  // the piece claims its node
    EXPECT_EQ(object_at_row(list, 3), 0);
    EXPECT_EQ(object_at_row(list, 5), 1);
    EXPECT_EQ(object_at_row(list, 7), -1);
    EXPECT_EQ(object_at_row(list, -1), -1);

    EXPECT_EQ(rows_of_object(list, 3), (std::vector<uint64_t>{6}));
    EXPECT_EQ(rows_of_object(list, 0), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rows_of_object(list, 2), (std::vector<uint64_t>{2}));

    std::vector<uint64_t> alone{99};
    rows_of_object_in_table(list, row_table(list), 3, alone);
    EXPECT_TRUE(alone.empty());
    rows_of_object_in_table(list, row_table(list), 2, alone);
    EXPECT_EQ(alone, (std::vector<uint64_t>{2}));

    // Hiding the first model moves the later rows up.
    list[0].hidden = true;
    EXPECT_EQ(object_row(list, 1), 0);
    EXPECT_EQ(object_row(list, 2), -1);
}

// The rows of every object at once are each object's own rows_of_object:
// hand-made lists with groups in groups, pieces (with followers, past their
// file's rows, of a hidden file), a made-up cycle and parents out of the
// list, then lists made at random.
TEST(ObjectRows, EveryObjectsRowsAtOnceAreEachObjectsOwn) {
    struct Spec {
        int32_t parent = -1;
        size_t nodes = 0;  // 0: no model
        bool group = false, hidden = false, bones = false;
        int32_t piece = -1, piece_index = -1;
    };
    const auto make = [](const std::vector<Spec>& specs) {
        std::vector<SceneObjectSource> list(specs.size());
        for (size_t i = 0; i < specs.size(); ++i) {
            const Spec& p = specs[i];
            list[i].parent = p.parent;
            if (p.nodes) list[i].model = model_of(p.nodes, p.bones);
            list[i].is_group = p.group;
            list[i].hidden = p.hidden;
            list[i].piece = p.piece;
            list[i].piece_index = p.piece_index;
        }
        return list;
    };
    std::vector<std::pair<const char*, std::vector<SceneObjectSource>>> lists = {
        {"runs, a piece and a group",
         make({{.nodes = 5}, {.nodes = 5, .bones = true}, {.piece = 0, .piece_index = 2}, {.group = true},
               {.parent = 3, .nodes = 1}, {.piece = 0, .piece_index = 5}})},
        {"groups in groups",
         make({{.group = true}, {.parent = 0, .group = true}, {.parent = 1, .nodes = 3}, {.parent = 0, .nodes = 2},
               {.parent = 1, .nodes = 1, .hidden = true}, {.nodes = 4}})},
        {"pieces with followers and a hidden file",
         make({{.nodes = 4}, {.piece = 0, .piece_index = 1}, {.parent = 1, .nodes = 2}, {.nodes = 3, .hidden = true},
               {.piece = 3, .piece_index = 0}, {.parent = 4, .nodes = 1}, {.parent = 1, .piece = 0, .piece_index = 3}})},
        {"a made-up cycle and parents out of the list",
         make({{.parent = 1, .nodes = 2}, {.parent = 0, .nodes = 1}, {.parent = 99, .nodes = 3}, {.parent = 2, .nodes = 1},
               {.parent = 4, .group = true}, {.parent = -7, .nodes = 1}})},
        {"nothing", {}},
    };
    // Lists made at random (a fixed seed): trees, pieces and stray parents.
    uint32_t seed = 12345;
    const auto next = [&seed](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 20; ++round) {
        std::vector<Spec> specs(40 + next(60));
        for (size_t i = 0; i < specs.size(); ++i) {
            Spec& p = specs[i];
            const uint32_t kind = next(10);
            p.parent = next(3) == 0 ? -1 : int32_t(next(uint32_t(specs.size()) + 2)) - 1;
            if (kind < 2) p.group = true;
            else if (kind < 4 && i > 0) p.piece = int32_t(next(uint32_t(i))), p.piece_index = int32_t(next(6));
            else p.nodes = 1 + next(5), p.bones = next(4) == 0;
            p.hidden = next(8) == 0;
        }
        lists.emplace_back("made at random", make(specs));
    }
    for (const auto& [name, list] : lists) {
        SCOPED_TRACE(name);
        const std::vector<std::vector<uint64_t>> all = rows_of_every_object(list, row_table(list));
        ASSERT_EQ(all.size(), list.size());
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(all[i], rows_of_object(list, int64_t(i))) << "object " << i;
    }
}

// Only the skinned nodes that belong to an object are parts; each names its
// object's model (the shared one when set) and shown name.
TEST(ObjectRows, ComposedPartsAreTheSkinnedNodesOfObjects) {
    std::vector<SceneObjectSource> list(3);
    list[0].model = model_of(2);        // rows 0-1, no bones
    list[1].model = model_of(3, true);  // a skeleton: row 2
    list[1].name = "walker.glb";
    list[1].given_name = "Walker";
    list[2].name = "own.glb";           // row 3, its own scene
    Scene composed;
    composed.nodes.resize(5);
    composed.nodes[1].bone_count = 4;   // of the first model, which has no bones of its own
    composed.nodes[2].first_vertex = 10;
    composed.nodes[2].vertex_count = 20;
    composed.nodes[2].first_bone = 0;
    composed.nodes[2].bone_count = 2;
    composed.nodes[3].first_bone = 2;
    composed.nodes[3].bone_count = 1;
    composed.nodes[4].bone_count = 3;   // no object's row
    const std::vector<ComposedPart> parts = composed_parts(composed, list);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].model, list[0].model.get());
    EXPECT_EQ(parts[1].model, list[1].model.get());
    EXPECT_EQ(parts[1].name, "Walker");
    EXPECT_EQ(parts[1].first_vertex, 10u);
    EXPECT_EQ(parts[1].vertex_count, 20u);
    EXPECT_EQ(parts[1].bone_count, 2u);
    EXPECT_EQ(parts[2].model, &list[2].scene);
    EXPECT_EQ(parts[2].name, "own.glb");
    EXPECT_EQ(parts[2].first_bone, 2u);
    EXPECT_TRUE(composed_parts(composed, {}).empty());
}

TEST(ObjectRows, BoneOwner) {
    Scene s;
    s.nodes.resize(3);
    s.nodes[1].first_bone = 4;
    s.nodes[1].bone_count = 3;
    s.nodes[2].first_bone = 0;
    s.nodes[2].bone_count = 4;
    size_t node = 9;
    uint32_t place = 9;
    ASSERT_TRUE(bone_owner(s, 5, node, place));
    EXPECT_EQ(node, 1u);
    EXPECT_EQ(place, 1u);
    ASSERT_TRUE(bone_owner(s, 0, node, place));
    EXPECT_EQ(node, 2u);
    EXPECT_FALSE(bone_owner(s, 7, node, place));
    EXPECT_FALSE(bone_owner(s, -1, node, place));
}

// Where a composition's bones go in the next: parts are matched by model,
// name, vertex count and bone count, in order.
TEST(ObjectRows, BonesFollowTheirPartsIntoTheNextComposition) {
    const Scene a, b;
    auto part = [](const Scene* m, const char* name, uint32_t fv, uint32_t vc, uint32_t fb, uint32_t bc) {
        ComposedPart p;
        p.model = m;
        p.name = name;
        p.first_vertex = fv;
        p.vertex_count = vc;
        p.first_bone = fb;
        p.bone_count = bc;
        return p;
    };
    struct Case {
        const char* what;
        std::vector<ComposedPart> before, after;
        std::vector<int32_t> bones;
        bool unchanged;
    };
    const Case cases[] = {
        {"a model added after", {part(&a, "A", 0, 4, 0, 2)}, {part(&a, "A", 0, 4, 0, 2), part(&b, "B", 4, 3, 2, 1)},
         {0, 1}, true},
        {"the first character left", {part(&a, "A", 0, 4, 0, 2), part(&b, "B", 4, 3, 2, 1)},
         {part(&b, "B", 0, 3, 0, 1)}, {-1, -1, 0}, false},
        {"moved down by a model before it", {part(&a, "A", 0, 4, 0, 2)},
         {part(&b, "B", 0, 3, 0, 1), part(&a, "A", 3, 4, 1, 2)}, {1, 2}, false},
        {"its vertices moved, its bones not", {part(&a, "A", 0, 4, 0, 2)}, {part(&a, "A", 6, 4, 0, 2)}, {0, 1}, false},
        {"renamed", {part(&a, "A", 0, 4, 0, 2)}, {part(&a, "Walker", 0, 4, 0, 2)}, {-1, -1}, false},
        {"another vertex count", {part(&a, "A", 0, 4, 0, 2)}, {part(&a, "A", 0, 5, 0, 2)}, {-1, -1}, false},
        {"two copies keep their order", {part(&a, "A", 0, 4, 0, 1), part(&a, "A", 4, 4, 1, 1)},
         {part(&a, "A", 0, 4, 0, 1), part(&a, "A", 4, 4, 1, 1)}, {0, 1}, true},
    };
    for (const Case& c : cases) {
        size_t bones = 0;
        for (const ComposedPart& p : c.before) bones = std::max<size_t>(bones, p.first_bone + p.bone_count);
        const BoneRemap remap = remap_composed_bones(c.before, c.after, bones);
        EXPECT_EQ(remap.bones, c.bones) << c.what;
        EXPECT_EQ(remap.unchanged, c.unchanged) << c.what;
    }

    // The second character's weights onto the scene where it comes first: a
    // vertex with any weight on a bone that left (wholly or in part) keeps
    // the composed scene's own, vertices of other parts are not touched.
    const std::vector<ComposedPart> before = {part(&a, "A", 0, 1, 0, 2), part(&b, "B", 1, 2, 2, 2)};
    const std::vector<ComposedPart> after = {part(&b, "B", 0, 2, 0, 2), part(&a, "C", 2, 1, 2, 2)};
    const BoneRemap remap = remap_composed_bones(before, after, 4);
    const std::vector<SkinInfluence> from = {
        {{1, 0, 0, 0}, {1, 0, 0, 0}}, {{3, 0, 2, 0}, {0.75f, 0, 0.25f, 0}}, {{2, 1, 0, 0}, {0.5f, 0.5f, 0, 0}}};
    std::vector<SkinInfluence> onto(3, SkinInfluence{{0, 3, 0, 0}, {0.5f, 0.5f, 0, 0}});
    ASSERT_TRUE(carry_influences(from, before, after, remap, onto));
    EXPECT_EQ(onto[0].bones[0], 1u);
    EXPECT_EQ(onto[0].bones[2], 0u);
    EXPECT_FLOAT_EQ(onto[0].weights[0], 0.75f);
    EXPECT_FLOAT_EQ(onto[0].weights[2], 0.25f);
    EXPECT_EQ(onto[1].bones[1], 3u) << "half on bone 1 of the first character, which left: the composed weights stay";
    EXPECT_FLOAT_EQ(onto[1].weights[0], 0.5f);
    EXPECT_FLOAT_EQ(onto[1].weights[1], 0.5f);
    EXPECT_EQ(onto[2].bones[1], 3u) << "the renamed part was not matched";
    std::vector<SkinInfluence> short_list(1);
    EXPECT_FALSE(carry_influences(from, before, after, remap, short_list)) << "the part does not fit";
}
