#include "tarnwick/viewer_records/composition/history_step.h"

#include <cstddef>
#include <utility>

namespace tarnwick::dopus {

// The pending flag is the only member the rules below treat apart: a copy
// reads its source and never stores into it, since steps are read as shared
// const snapshots by restore jobs on other threads.

NodeRig::NodeRig(const NodeRig& other)
    : kind(other.kind), values(other.values), shared_part(other.shared_part), value(other.value),
      list(other.list), flag(other.flag) {}

NodeRig& NodeRig::operator=(const NodeRig& other) {
    if (this != &other) {
        kind = other.kind;
        values = other.values;
        shared_part = other.shared_part;
        pending.store(false, std::memory_order_relaxed);
        value = other.value;
        list = other.list;
        flag = other.flag;
    }
    return *this;
}

NodeRig::NodeRig(NodeRig&& other) noexcept
    : kind(other.kind), values(std::move(other.values)), shared_part(std::move(other.shared_part)),
      pending(other.pending.exchange(false, std::memory_order_relaxed)), value(other.value),
      list(std::move(other.list)), flag(other.flag) {}

NodeRig& NodeRig::operator=(NodeRig&& other) noexcept {
    if (this != &other) {
        kind = other.kind;
        values = std::move(other.values);
        other.values.clear();
        shared_part = std::move(other.shared_part);
        pending.store(other.pending.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
        value = other.value;
        list = std::move(other.list);
        other.list.clear();
        flag = other.flag;
    }
    return *this;
}

HistoryStep::HistoryStep(const HistoryStep& other)
    : state(other.state), transforms(other.transforms), objects(other.objects), tracks(other.tracks),
      animation(other.animation), poses(other.poses), bones(other.bones), scene_part(other.scene_part),
      scene_value(other.scene_value),
      morph_weights(other.morph_weights), rig_mode(other.rig_mode), rig_edit(other.rig_edit),
      records(other.records), node_rigs(other.node_rigs), list(other.list), flag(other.flag) {}

HistoryStep& HistoryStep::operator=(const HistoryStep& other) {
    if (this != &other) *this = HistoryStep(other);
    return *this;
}

namespace {

// Moves a list and leaves the source empty whatever the library does with
// a moved-from vector.
template <typename T>
T take(T& from) {
    T out = std::move(from);
    from.clear();
    return out;
}

}  // namespace

HistoryStep::HistoryStep(HistoryStep&& other) noexcept
    : state(std::move(other.state)), transforms(take(other.transforms)), objects(take(other.objects)),
      tracks(take(other.tracks)), animation(std::move(other.animation)), poses(take(other.poses)), bones(take(other.bones)),
      scene_part(std::move(other.scene_part)),
      pending(other.pending.exchange(false, std::memory_order_relaxed)), scene_value(other.scene_value),
      morph_weights(take(other.morph_weights)), rig_mode(other.rig_mode), rig_edit(other.rig_edit),
      records(take(other.records)), node_rigs(take(other.node_rigs)), list(take(other.list)), flag(other.flag) {}

HistoryStep& HistoryStep::operator=(HistoryStep&& other) noexcept {
    if (this != &other) {
        state = std::move(other.state);
        transforms = take(other.transforms);
        objects = take(other.objects);
        tracks = take(other.tracks);
        animation = std::move(other.animation);
        poses = take(other.poses);
        bones = take(other.bones);
        scene_part = std::move(other.scene_part);
        pending.store(other.pending.exchange(false, std::memory_order_relaxed), std::memory_order_relaxed);
        scene_value = other.scene_value;
        morph_weights = take(other.morph_weights);
        rig_mode = other.rig_mode;
        rig_edit = other.rig_edit;
        records = take(other.records);
        node_rigs = take(other.node_rigs);
        list = take(other.list);
        flag = other.flag;
    }
    return *this;
}

SceneObjectSource model_without_scene(const SceneObjectSource& object) {
    // Copying the whole object keeps every field without naming each; the
    // scene's arrays are shared by the copy until written, and the models
    // are dropped at once.
    SceneObjectSource out = object;
    out.scene = Scene{};
    out.model.reset();
    return out;
}

void push_undo_step(std::vector<HistoryStep>& undo, HistoryStep step) {
    undo.push_back(std::move(step));
    if (undo.size() > undo_step_limit) undo.erase(undo.begin(), undo.begin() + ptrdiff_t(undo.size() - undo_step_limit));
}

}  // namespace tarnwick::dopus
