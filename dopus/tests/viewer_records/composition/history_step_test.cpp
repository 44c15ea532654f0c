/*
 * Fills one HistoryStep with a value in each list and flag, then copies and moves it to pin down
 * what each operation leaves on both sides. A copy shares the scene part but starts with pending
 * clear, both on the step and on its node rigs; a move hands pending over and leaves the source
 * empty. The thread test relies on the copy only reading its source. The last two tests cover what
 * goes with a step: model_without_scene strips an object of its geometry, and push_undo_step keeps
 * the undo list within undo_step_limit.
 */
#include "tarnwick/viewer_records/composition/history_step.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tarnwick::dopus {
namespace {

HistoryStep filled_step() {
    HistoryStep step;
    step.state.sprite_frames = 12;
    step.transforms.resize(2);
    step.objects.resize(2);
    step.objects[0].name = "crate";
    step.tracks.resize(1);
    step.poses.resize(3);
    step.bones.resize(2);
    step.scene_part = std::make_shared<int>(5);
    // Set on the step and on its second rig only, so that a test can follow the outer flag and a
    // nested one separately.
    step.pending.store(true);
    step.scene_value = 77;
    step.morph_weights = {0.5, 0.25};
    // Both rig flags are the opposite of their defaults, so a copy that left one out would show
    // the default instead.
    step.rig_mode = false;
    step.rig_edit = true;
    step.records.resize(1);
    step.node_rigs.resize(2);
    step.node_rigs[1].pending.store(true);
    step.node_rigs[1].values = {1, 2, 3};
    step.node_rigs[1].shared_part = std::make_shared<int>(6);
    step.list = {4};
    step.flag = true;
    // The step leaves by elision or by a move, and a move carries pending, so callers do receive
    // the flag set.
    return step;
}

TEST(HistoryStep, Baseline) {
    const HistoryStep step;
    EXPECT_TRUE(step.rig_mode);
    EXPECT_FALSE(step.rig_edit);
    EXPECT_FALSE(step.flag);
    EXPECT_FALSE(step.pending.load());
    EXPECT_TRUE(step.transforms.empty() && step.objects.empty() && step.tracks.empty() && step.poses.empty() &&
                step.bones.empty() && step.morph_weights.empty() && step.records.empty() &&
                step.node_rigs.empty() && step.list.empty());
    // A fresh step holds no scene part, so code that reads one has to expect null.
    EXPECT_EQ(step.scene_part, nullptr);
    EXPECT_EQ(step.scene_value, 0u);
    EXPECT_FALSE(ObjectTransform{}.origin.has_value());
}

TEST(HistoryStep, CopyStartsClearAndLeavesTheSourceAlone) {
    const HistoryStep source = filled_step();
    const HistoryStep copy = source;
    EXPECT_FALSE(copy.pending.load());
    EXPECT_FALSE(copy.node_rigs[1].pending.load());
    EXPECT_TRUE(source.pending.load());
    EXPECT_TRUE(source.node_rigs[1].pending.load());
    EXPECT_EQ(copy.objects[0].name, "crate");
    EXPECT_EQ(copy.state.sprite_frames, 12u);
    // Comparing shared pointers compares addresses: the copy refers to the same part as the source
    // and does not clone it.
    EXPECT_EQ(copy.scene_part, source.scene_part);
    EXPECT_EQ(copy.node_rigs[1].values, source.node_rigs[1].values);
    EXPECT_EQ(copy.morph_weights, source.morph_weights);
    EXPECT_FALSE(copy.rig_mode);
    EXPECT_TRUE(copy.rig_edit && copy.flag);

    HistoryStep assigned;
    // Set beforehand so that the assignment has to clear the target's own flag; leaving it
    // untouched would fail below.
    assigned.pending.store(true);
    assigned = source;
    EXPECT_FALSE(assigned.pending.load());
    EXPECT_EQ(assigned.list, source.list);
}

TEST(HistoryStep, MoveCarriesTheFlagAndEmptiesTheSource) {
    HistoryStep source = filled_step();
    HistoryStep moved = std::move(source);
    // An atomic has no move of its own, so the step's move has to load the flag into the target
    // and clear it in the source.
    EXPECT_TRUE(moved.pending.load());
    EXPECT_FALSE(source.pending.load());
    // The moved-from step is read on purpose: an empty state is part of what a move promises here,
    // not merely a valid one.
    EXPECT_TRUE(source.transforms.empty() && source.objects.empty() && source.tracks.empty() &&
                source.poses.empty() && source.bones.empty() && source.morph_weights.empty() &&
                source.records.empty() && source.node_rigs.empty() && source.list.empty());
    EXPECT_EQ(source.scene_part, nullptr);
    EXPECT_TRUE(moved.node_rigs[1].pending.load());

    HistoryStep assigned;
    // Assignment is checked apart from construction, because it replaces the contents of a step
    // that already exists.
    assigned = std::move(moved);
    EXPECT_TRUE(assigned.pending.load());
    EXPECT_FALSE(moved.pending.load());
    EXPECT_TRUE(moved.objects.empty());
    EXPECT_EQ(moved.scene_part, nullptr);

    // Moving one rig out empties that element but does not remove it, so node_rigs[1] can still be
    // indexed afterwards.
    NodeRig rig = std::move(assigned.node_rigs[1]);
    EXPECT_TRUE(rig.pending.load());
    EXPECT_FALSE(assigned.node_rigs[1].pending.load());
    EXPECT_TRUE(assigned.node_rigs[1].values.empty());
    EXPECT_EQ(assigned.node_rigs[1].shared_part, nullptr);
}

// Restore jobs copy one shared const step on their own threads while the
// window copies it too: a copy that stored into its source would race here
// (and ThreadSanitizer, which this program runs under, reports it).
TEST(HistoryStep, SharedStepCopiedOnTwoThreads) {
    // The temporary is moved into the shared step, so pending is true there; the const type leaves
    // the threads nothing but reads.
    const auto shared = std::make_shared<const HistoryStep>(filled_step());
    std::vector<HistoryStep> copies[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread appends only to copies[t], which leaves the step as the one object both of them
        // touch.
        threads[t] = std::thread([&, t] {
            for (int i = 0; i < 50; ++i) copies[t].push_back(*shared);
        });
    }
    // The joins come before any check, since the lists have no lock and a thread destroyed while
    // joinable ends the program.
    for (std::thread& th : threads) th.join();
    EXPECT_TRUE(shared->pending.load());
    EXPECT_TRUE(shared->node_rigs[1].pending.load());
    for (const auto& list : copies) {
        ASSERT_EQ(list.size(), 50u);
        for (const HistoryStep& copy : list) {
            EXPECT_FALSE(copy.pending.load());
            EXPECT_FALSE(copy.node_rigs[1].pending.load());
            EXPECT_EQ(copy.objects.size(), 2u);
        }
    }
}

TEST(HistoryStep, ObjectsKeepNoModels) {
    SceneObjectSource object;
    object.path = L"C:\\m\\crate.glb";
    object.name = "crate";
    object.scene.nodes.resize(3);
    // The model is built from a copy of the scene, so the object holds its three nodes twice, and
    // both holders must be empty in the kept version.
    object.model = std::make_shared<const Scene>(object.scene);
    object.id = 8;
    object.parent = 1;
    object.carried_bone = 2;
    object.piece_index = 0;
    object.piece = 3;
    object.hidden = true;
    object.given_name = "box";
    object.t = {1, 2, 3};
    object.has_origin = true;
    object.texture_max = 1024;
    object.light.emplace();

    const SceneObjectSource kept = model_without_scene(object);
    EXPECT_TRUE(kept.scene.nodes.empty());
    EXPECT_EQ(kept.model, nullptr);
    // The call works on a copy: the object handed in still has its scene and its model.
    EXPECT_EQ(object.scene.nodes.size(), 3u);
    EXPECT_NE(object.model, nullptr);
    EXPECT_EQ(kept.path, object.path);
    EXPECT_EQ(kept.name, "crate");
    EXPECT_EQ(kept.id, 8);
    EXPECT_EQ(kept.parent, 1);
    EXPECT_EQ(kept.carried_bone, 2);
    EXPECT_EQ(kept.piece_index, 0);
    EXPECT_EQ(kept.piece, 3);
    EXPECT_TRUE(kept.hidden);
    EXPECT_EQ(kept.given_name, "box");
    EXPECT_EQ(kept.t.z, 3.0f);
    EXPECT_TRUE(kept.has_origin);
    EXPECT_EQ(kept.texture_max, 1024);
    EXPECT_TRUE(kept.light.has_value());
}

TEST(HistoryStep, UndoStackKeepsTheNewestHundred) {
    std::vector<HistoryStep> undo;
    for (uint64_t i = 1; i <= 101; ++i) {
        HistoryStep step;
        step.scene_value = i;
        push_undo_step(undo, std::move(step));
        // The size follows i up to the limit and then stands still: it is 100 after the hundredth
        // push and still 100 after the 101st.
        EXPECT_EQ(undo.size(), std::min<uint64_t>(i, undo_step_limit));
    }
    // Step 1 was dropped from the front, so undo[0] holds 2 and undo[99] holds 101, oldest first.
    for (size_t i = 0; i < undo.size(); ++i) EXPECT_EQ(undo[i].scene_value, i + 2) << i;
}

}  // namespace
}  // namespace tarnwick::dopus
