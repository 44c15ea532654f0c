// One undo step of a viewer window: a snapshot of the whole composition
// (HistoryStep, with each object's local transform and rig state), and the
// window's undo stack rule. Restore jobs read steps as shared const
// snapshots on other threads, so copying a step or a node rig only reads
// its source: the copy's pending flag starts clear and the source keeps its
// own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene/animation_curves.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/timeline_clock.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/viewer_records/anim/anim_records.h"

namespace tarnwick::dopus {

// The local transform of one object.
struct ObjectTransform {
    Vec3 translation{0, 0, 0};
    Vec4 rotation{0, 0, 0, 1};  // quaternion x, y, z, w
    Vec3 scale{1, 1, 1};
    std::optional<Vec3> origin;
};

// The rig state of one composed object.
struct NodeRig {
    uint8_t kind = 0;
    std::vector<uint64_t> values;
    std::shared_ptr<const void> shared_part;
    std::atomic<bool> pending{false};  // a copy starts clear; a move carries it and clears the source
    uint64_t value = 0;
    std::vector<uint64_t> list;
    uint8_t flag = 0;

    NodeRig() = default;
    NodeRig(const NodeRig& other);
    NodeRig& operator=(const NodeRig& other);
    NodeRig(NodeRig&& other) noexcept;
    NodeRig& operator=(NodeRig&& other) noexcept;
};

// What a step keeps of the animation beside its layers (`tracks`): the
// scene cameras, whether the pane looks through them, the skin's bind
// settings (reach and falloff per bone, rigid binding) and the skin.
struct StepAnimation {
    std::vector<AnimCamera> cameras;
    bool cameras_on = false;
    std::vector<std::array<float, 2>> skin_amounts;
    bool rigid_binding = false;
    // The skin's influences and their version, and whether a re-bind was
    // running or waiting when the step was taken.
    SharedVec<SkinInfluence> skin;
    uint64_t skin_version = 0;
    bool bind_pending = false;
    std::vector<Driver> drivers;  // the animation's drivers
    // The characters' own clocks, whether they are in force, and the clock
    // values of the document's motions (in document order).
    std::vector<ActorClock> actor_clocks;
    bool own_clocks = false;
    std::vector<::tarnwick::MotionEntry> motions;
    // The timeline's range, rate and play mode in force, and whether they
    // are the document's own (set by the user or a range line).
    TimelineSettings timeline;
    bool timeline_kept = false;
};

// 32-byte records a step keeps beside its poses.
using StepRecord = std::array<float, 8>;

struct HistoryStep {
    // The scene state with the model text emptied, the camera at its
    // defaults, clip and frame 0, the animation switches off, pane mode 0
    // and spin elevation 0.
    SceneState state;
    std::vector<ObjectTransform> transforms;  // in object order
    // The objects in order, without their models (model_without_scene).
    std::vector<SceneObjectSource> objects;
    Timeline tracks;  // the layers, without the selected clip's own
    StepAnimation animation;
    std::vector<BonePose> poses;  // copied from the window's list
    std::vector<Bone> bones;      // the bones of the main scene
    std::shared_ptr<const void> scene_part;  // a shared member of the main scene
    std::atomic<bool> pending{false};  // a copy starts clear; a move carries it and clears the source
    uint64_t scene_value = 0;
    std::vector<double> morph_weights;
    bool rig_mode = true;  // the baseline step has the rig mode on
    bool rig_edit = false;  // either rig editing mode of the window is on
    std::vector<StepRecord> records;
    std::vector<NodeRig> node_rigs;  // one per object, in object order
    std::vector<int32_t> list;
    bool flag = false;

    HistoryStep() = default;
    HistoryStep(const HistoryStep& other);
    HistoryStep& operator=(const HistoryStep& other);
    HistoryStep(HistoryStep&& other) noexcept;
    HistoryStep& operator=(HistoryStep&& other) noexcept;
};

// The object as a step keeps it: every field but its own model (left empty)
// and the shared model (left null).
SceneObjectSource model_without_scene(const SceneObjectSource& object);

// The undo stack holds at most this many steps.
inline constexpr size_t undo_step_limit = 100;

// Pushes a step on the undo stack; when that makes it 101 steps the oldest
// is dropped and the rest keep their order.
void push_undo_step(std::vector<HistoryStep>& undo, HistoryStep step);

}  // namespace tarnwick::dopus
