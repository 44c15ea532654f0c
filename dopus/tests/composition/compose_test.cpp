/*
 * Builds small object lists in memory and checks what check_scene, compose_scene and
 * pose_scene_nodes make of them. Parent and piece links are indices into the same vector, so the
 * order of its elements is part of a case. triangles() makes the geometry, object_of() wraps it,
 * and a test then changes single fields. check_scene answers with an optional message, empty for a
 * list that passes, while compose_scene returns a Result to be tested before its value is read.
 * Posing edits the composed scene in place, so later steps depend on earlier ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

namespace {

// A triangle model; with `nodes` above 1 one node per triangle.
std::shared_ptr<const Scene> triangles(size_t count, size_t bones = 0) {
    auto s = std::make_shared<Scene>();
    std::vector<Vec3> p;
    std::vector<uint32_t> idx;
    for (size_t t = 0; t < count; ++t) {
        // Triangle t spans x from 2t to 2t + 1, which leaves a gap of one unit to the next. Three
        // triangles therefore end at x = 5, the 2 * count - 1 used for the bounds.
        const float x = float(t) * 2;
        p.push_back({x, 0, 0});
        p.push_back({x + 1, 0, 0});
        p.push_back({x, 1, 0});
        // Triangles share no corners, so count triangles hold 3 * count vertices and as many
        // indices. The budget test counts on this.
        for (uint32_t k = 0; k < 3; ++k) idx.push_back(uint32_t(t * 3 + k));
    }
    s->positions = SharedVec<Vec3>(std::move(p));
    s->indices = SharedVec<uint32_t>(std::move(idx));
    s->bounds = {0, 0, 0, float(count) * 2 - 1, 1, 0};
    // A single triangle gets no node here; composing supplies the default one.
    if (count > 1)
        for (size_t t = 0; t < count; ++t) {
            SceneNode n;
            n.first_vertex = uint32_t(t * 3);
            n.vertex_count = 3;
            // Counted in triangles, not in indices, so it is t where first_vertex is 3t.
            n.first_triangle = uint32_t(t);
            n.triangle_count = 1;
            s->nodes.push_back(n);
        }
    s->bones.resize(bones);
    return s;
}

SceneObjectSource object_of(std::shared_ptr<const Scene> model) {
    SceneObjectSource o;
    o.model = std::move(model);
    return o;
}

}  // namespace

TEST(ComposeChecks, Table) {
    using List = std::vector<SceneObjectSource>;
    struct Case {
        const char* what;
        // Each case builds its list only when the loop reaches it, and the steps inside can edit
        // the list freely.
        std::function<List()> make;
        const char* want;  // nullptr: passes
    } cases[] = {
        {"empty", [] { return List{}; }, "the scene holds nothing"},
        {"one model", [] { return List{object_of(triangles(1))}; }, nullptr},
        {"parent out of the list",
         [] {
             List l{object_of(triangles(1))};
             l[0].parent = 3;
             return l;
         },
         "the scene graph is malformed"},
        {"a hidden cycle",
         [] {
             // Objects 0 and 1 follow each other. The third is visible, so the graph message
             // cannot be mistaken for the one about hidden objects, and hiding a loop does not
             // excuse it.
             List l{object_of(triangles(1)), object_of(triangles(1)), object_of(triangles(1))};
             l[0].parent = 1;
             l[1].parent = 0;
             l[0].hidden = l[1].hidden = true;
             return l;
         },
         "the scene graph is malformed"},
        {"a chain of 66",
         [] {
             List l(66);
             // Object i follows i - 1, so the last of 66 has 65 ancestors and is refused, while
             // the last of 65 has 64 and passes.
             for (size_t i = 1; i < l.size(); ++i) l[i].parent = int32_t(i - 1);
             return l;
         },
         "the scene graph is malformed"},
        {"a chain of 65 is fine",
         [] {
             List l(65);
             for (size_t i = 1; i < l.size(); ++i) l[i].parent = int32_t(i - 1);
             l[0].model = triangles(1);
             for (size_t i = 1; i < l.size(); ++i) l[i].is_group = true;
             return l;
         },
         nullptr},
        {"only a piece visible",
         [] {
             // Object 1 stands for node 1 of object 0. A piece left visible does not count once
             // the object it belongs to is hidden.
             List l{object_of(triangles(3)), SceneObjectSource{}};
             l[0].hidden = true;
             l[1].piece = 0;
             l[1].piece_index = 1;
             return l;
         },
         "every object in the scene is hidden"},
        {"carried by a later one",
         [] {
             // The model has four bones, so bone 0 exists and only the order in the list is wrong.
             List l{object_of(triangles(1)), object_of(triangles(1, 4))};
             l[0].parent = 1;
             l[0].carried_bone = 0;
             return l;
         },
         "an object is carried by a later one"},
        {"carried by a hidden one",
         [] {
             List l{object_of(triangles(1, 4)), object_of(triangles(1)), object_of(triangles(1))};
             l[0].hidden = true;
             l[1].parent = 0;
             l[1].carried_bone = 0;
             return l;
         },
         // The carried object hides with its parent; the third is drawn alone.
         nullptr},
        {"bone past the skeleton",
         [] {
             // Three bones are numbered 0 to 2, which makes 3 the first number past the end.
             List l{object_of(triangles(1, 3)), object_of(triangles(1))};
             l[1].parent = 0;
             l[1].carried_bone = 3;
             return l;
         },
         "an object is carried by a bone that is not there"},
        {"bone inside the skeleton",
         [] {
             List l{object_of(triangles(1, 3)), object_of(triangles(1))};
             l[1].parent = 0;
             l[1].carried_bone = 2;
             return l;
         },
         nullptr},
        {"a parent without a bone is not tested",
         [] {
             // Following a later object is allowed; the order rule holds only where a bone carries
             // the follower.
             List l{object_of(triangles(1)), object_of(triangles(1))};
             l[0].parent = 1;
             return l;
         },
         nullptr},
    };
    for (const Case& c : cases) {
        const List list = c.make();
        // Reading through value_or keeps a case that unexpectedly passes from touching an empty
        // optional; the text "(passes)" shows up in the failure instead.
        const std::optional<std::string> got = check_scene(list);
        if (c.want == nullptr)
            EXPECT_FALSE(got.has_value()) << c.what << ": " << got.value_or("");
        else
            EXPECT_EQ(got.value_or("(passes)"), c.want) << c.what;
    }
}

TEST(Compose, SingleObjectIgnoresBaseButPoses) {
    std::vector<SceneObjectSource> list{object_of(triangles(1))};
    list[0].base.m[12] = 100;  // not applied to a scene of one object
    list[0].t = {0, 0, 3};
    Result<Scene> composed = compose_scene(list);
    ASSERT_TRUE(composed.ok()) << composed.error();
    ASSERT_EQ(composed->nodes.size(), 1u);  // the default node
    // The translation sits in m[12] to m[14], so x stays 0 despite the base's 100 while z takes
    // the 3 from t.
    const Mat4& placed = composed->nodes[0].pending_transform;
    EXPECT_EQ(placed.m[12], 0);
    EXPECT_EQ(placed.m[14], 3);
    // Posing again changes nothing.
    EXPECT_FALSE(pose_scene_nodes(list, composed.value()));
    // The return value tells whether a node's matrix changed: z going from 3 to 4 reports true,
    // the repeat before it false.
    list[0].t = {0, 0, 4};
    EXPECT_TRUE(pose_scene_nodes(list, composed.value()));
}

TEST(Compose, HiddenPieceCollapsesToItsCentre) {
    std::vector<SceneObjectSource> list{object_of(triangles(3)), SceneObjectSource{}};
    list[1].piece = 0;
    list[1].piece_index = 1;
    list[1].hidden = true;
    Result<Scene> composed = compose_scene(list);
    ASSERT_TRUE(composed.ok()) << composed.error();
    ASSERT_EQ(composed->nodes.size(), 3u);
    // Node 1 spans x 2 to 3 and y 0 to 1, so its centre is (2.5, 0.5, 0). With the first three
    // columns zero, every vertex lands on that point, and the node stays in the list so the others
    // keep their numbers.
    const Mat4& collapsed = composed->nodes[1].pending_transform;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(collapsed.m[i], 0) << i;
    EXPECT_EQ(collapsed.m[12], 2.5f);
    EXPECT_EQ(collapsed.m[13], 0.5f);
    EXPECT_EQ(collapsed.m[15], 1);
    const Mat4 identity;
    for (size_t n : {0u, 2u})
        for (int i = 0; i < 16; ++i) EXPECT_EQ(composed->nodes[n].pending_transform.m[i], identity.m[i]);
}

TEST(Compose, ParentsCarryFollowersAndBadMovesAreRefused) {
    std::vector<SceneObjectSource> list{object_of(triangles(1))};
    SceneObjectSource group;
    group.is_group = true;
    group.t = {10, 0, 0};
    // Inserting in front moves the model to index 1. The group adds no node, so nodes[0] is still
    // the model's.
    list.insert(list.begin(), group);
    list[1].parent = 0;
    list[1].t = {0, 1, 0};
    Result<Scene> composed = compose_scene(list);
    ASSERT_TRUE(composed.ok()) << composed.error();
    // The group's (10, 0, 0) and the child's (0, 1, 0) add up.
    EXPECT_EQ(composed->nodes[0].pending_transform.m[12], 10);
    EXPECT_EQ(composed->nodes[0].pending_transform.m[13], 1);

    // A non-finite move leaves the object where its parent puts it.
    list[1].t = {NAN, 0, 0};
    pose_scene_nodes(list, composed.value());
    EXPECT_EQ(composed->nodes[0].pending_transform.m[12], 10);
    // y falls back from 1 to 0: the last good move is not kept, only the parent's matrix.
    EXPECT_EQ(composed->nodes[0].pending_transform.m[13], 0);

    // A node that keeps its placement is left alone.
    composed->nodes[0].flags |= node_keeps_placement;
    list[1].t = {0, 7, 0};
    EXPECT_FALSE(pose_scene_nodes(list, composed.value()));
}

TEST(Compose, GeometryBudget) {
    // Four triangles give 12 vertices, one more than the first budget allows.
    std::vector<SceneObjectSource> list{object_of(triangles(4))};
    CompositionBudget small;
    small.vertices = 11;
    Result<Scene> r = compose_scene(list, small);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "the composed scene would hold more geometry than a render request carries");
    small.vertices = 12;
    // Twelve vertices of 12 bytes and twelve indices of 4 bytes make 192. A budget of 191 is
    // refused and 192 passes, so the limit itself is allowed.
    small.geometry_bytes = 12 * 12 + 12 * 4 - 1;
    EXPECT_FALSE(compose_scene(list, small).ok());
    small.geometry_bytes += 1;
    EXPECT_TRUE(compose_scene(list, small).ok());
}
