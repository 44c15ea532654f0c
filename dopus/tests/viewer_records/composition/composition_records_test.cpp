#include "tarnwick/viewer_records/composition/composition_records.h"

#include <gtest/gtest.h>

#include <memory>

#include "../record_values.h"

namespace tarnwick::dopus {
namespace {

TEST(CompositionRecords, Defaults) {
    const PendingAdd add;
    EXPECT_TRUE(add.name.empty());
    EXPECT_FALSE(add.at);
    EXPECT_EQ(tw_test::values(add.position), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(add.job, 0u);

    const OpenOptions open;
    const bool flags[6] = {false, true, true, true, false, false};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(open.options[i], flags[i]) << i;
    EXPECT_FALSE(open.then);

    const HostChoice choice;
    EXPECT_EQ(choice.kind, 1);
    EXPECT_EQ(choice.answer, 0);

    const ControlNode node;
    EXPECT_EQ(node.kind, "model");
    EXPECT_EQ(tw_test::values(node.rotation), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(tw_test::values(node.scale), (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(tw_test::values(node.world), tw_test::identity_matrix);

    const TreeRow row;
    EXPECT_EQ(row.object, -1);
    EXPECT_EQ(row.value, -1);
    const bool row_flags[8] = {false, false, false, true, false, true, false, false};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(row.flags[i], row_flags[i]) << i;

    const SceneFileLoad load;
    EXPECT_FALSE(load.ok);
    EXPECT_TRUE(load.error.empty() && load.missing.empty() && load.rig.empty() && load.animation.empty());
}

TEST(CompositionRecords, OpenOptionsCopyClonesAndMoveTakesTheContinuation) {
    auto calls = std::make_shared<int>(0);
    OpenOptions a;
    a.options[0] = true;
    a.then = [calls](bool) { ++*calls; };

    OpenOptions copy = a;
    ASSERT_TRUE(copy.then && a.then);
    EXPECT_TRUE(copy.options[0]);
    copy.then(true);
    a.then(true);
    EXPECT_EQ(*calls, 2);

    OpenOptions moved = std::move(a);
    EXPECT_FALSE(a.then);
    ASSERT_TRUE(moved.then);
    EXPECT_TRUE(moved.options[0]);
    OpenOptions assigned;
    assigned = std::move(moved);
    EXPECT_FALSE(moved.then);
    EXPECT_TRUE(assigned.then);

    PendingAdd add{"crate", true, {1, 2, 3}, 9};
    PendingAdd took = std::move(add);
    EXPECT_TRUE(add.name.empty());
    EXPECT_EQ(took.name, "crate");
    EXPECT_EQ(took.job, 9u);
}

TEST(CompositionRecords, ParkingAnOpen) {
    std::vector<std::pair<int, bool>> ended;
    auto options_for = [&](int n) {
        OpenOptions o;
        o.options[5] = true;
        o.then = [&ended, n](bool ok) { ended.push_back({n, ok}); };
        return o;
    };
    std::optional<ParkedOpen> parked;

    EXPECT_FALSE(park_open(parked, L"", options_for(0)));
    EXPECT_FALSE(parked);

    const OpenOptions first = options_for(1);
    EXPECT_TRUE(park_open(parked, L"first.glb", first));
    ASSERT_TRUE(parked);
    EXPECT_EQ(parked->path, L"first.glb");
    EXPECT_TRUE(parked->options.options[5]);
    EXPECT_EQ(parked->value, 0u);
    EXPECT_TRUE(first.then);  // the caller's options were copied, not taken
    EXPECT_TRUE(ended.empty());

    // The newer open replaces the parked one, which ends as failed first.
    EXPECT_TRUE(park_open(parked, L"second.glb", options_for(2)));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], (std::pair<int, bool>{1, false}));
    EXPECT_EQ(parked->path, L"second.glb");

    // An empty path is refused and leaves the parked open alone.
    EXPECT_FALSE(park_open(parked, L"", options_for(3)));
    EXPECT_EQ(ended.size(), 1u);
    EXPECT_EQ(parked->path, L"second.glb");

    ParkedOpen taken = std::move(*parked);
    EXPECT_TRUE(parked->path.empty());
    EXPECT_FALSE(parked->options.then);
    taken.options.then(true);
    EXPECT_EQ(ended.back(), (std::pair<int, bool>{2, true}));
}

TEST(CompositionRecords, ObjectIdentity) {
    SceneObjectSource model;
    model.path = L"C:\\m\\crate.glb";
    model.name = "crate";
    model.id = 4;
    EXPECT_EQ(object_identity(model), L"C:\\m\\crate.glb|-1|crate|#4");

    SceneObjectSource piece = model;
    piece.piece_index = 2;
    piece.name = "lid";
    EXPECT_EQ(object_identity(piece), L"C:\\m\\crate.glb|2|lid|#4");

    SceneObjectSource group;
    group.name = "props";
    group.is_group = true;
    group.id = 12;
    EXPECT_EQ(object_identity(group), L"|-1|props|g|#12");

    // Two objects that differ only in the id are different objects.
    SceneObjectSource twin = model;
    twin.id = 5;
    EXPECT_NE(object_identity(twin), object_identity(model));
}

Scene scene_of_nodes(size_t nodes) {
    Scene s;
    s.nodes.resize(nodes);
    return s;
}

// A group holding a model of three nodes and a piece of a one-node model;
// beside them, the file the piece comes from and a hidden group.
std::vector<SceneObjectSource> composition() {
    std::vector<SceneObjectSource> o(6);
    o[0].is_group = true;  // the group
    o[0].name = "group";
    o[1].parent = 0;  // three nodes: rows 0, 1, 2
    o[1].scene = scene_of_nodes(3);
    o[2].scene = scene_of_nodes(1);  // row 3
    o[3].parent = 0;  // piece 0 of object 2
    o[3].piece_index = 0;
    o[3].piece = 2;
    o[4].is_group = true;
    o[4].hidden = true;
    o[5].parent = 4;
    o[5].scene = scene_of_nodes(2);
    return o;
}

TEST(CompositionRecords, NodesOfAnObject) {
    const std::vector<SceneObjectSource> objects = composition();
    struct Case {
        int64_t index;
        uint64_t node_count;
        std::vector<uint64_t> nodes;
    };
    const Case cases[] = {
        {0, 100, {0, 1, 2, 3}},  // the group: its model's three nodes, then the piece's one
        {1, 100, {0, 1, 2}},
        {2, 100, {3}},
        {3, 100, {3}},
        {4, 100, {}},   // a hidden group
        {5, 100, {}},   // hidden through its group: not drawn, so no row
        {0, 2, {0, 1}},  // nodes past the composed scene are left out
        {-1, 100, {}},
        {6, 100, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> got;
        collect_object_nodes(objects, c.node_count, c.index, got);
        EXPECT_EQ(got, c.nodes) << c.index << " of " << c.node_count;
    }
}

TEST(CompositionRecords, NodeRangesPackRuns) {
    std::vector<SceneObjectSource> objects;
    SceneObjectSource group;
    group.is_group = true;
    objects.push_back(group);
    // Twenty drawn one-node models; the group takes every other one, so
    // each of its nodes is a run of its own.
    for (int i = 0; i < 20; ++i) {
        SceneObjectSource m;
        m.scene = scene_of_nodes(1);
        m.parent = i % 2 == 0 ? 0 : -1;
        objects.push_back(m);
    }
    const NodeRanges many = object_node_ranges(objects, 100, 0);
    ASSERT_EQ(many.ranges.size(), node_range_limit);
    EXPECT_FALSE(many.complete);
    EXPECT_EQ(many.ranges[0], (NodeRange{0, 1}));
    EXPECT_EQ(many.ranges[7], (NodeRange{14, 1}));

    const std::vector<SceneObjectSource> three = composition();
    const NodeRanges one = object_node_ranges(three, 100, 0);
    EXPECT_TRUE(one.complete);
    EXPECT_EQ(one.ranges, (std::vector<NodeRange>{{0, 4}}));
}

}  // namespace
}  // namespace tarnwick::dopus
