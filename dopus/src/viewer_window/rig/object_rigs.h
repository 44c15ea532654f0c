// The rig each scene object wears, as an undo step keeps it (NodeRig): taken
// from an object, compared, and put back on a list of objects.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/viewer_records/composition/history_step.h"

namespace tarnwick::dopus {

// Whether an object is a model (not a placed light, terrain or scatter).
bool is_model_object(const SceneObjectSource& object);
// NodeRig kinds: no rig to give (not a model object, or nothing known), a
// rig of bones, and a rig of no bones (a model without a skeleton).
inline constexpr uint8_t kNoRig = 0;
inline constexpr uint8_t kBonesRig = 1;
inline constexpr uint8_t kNoBonesRig = 2;
// The rig of an object as a step keeps it: for a model with bones kind 1,
// its model (or a copy of its own bones and skin) and the skin's version;
// for a model without bones kind 2; empty for the rest. The flag is the
// object's kept-rig flag.
NodeRig node_rig_of(const SceneObjectSource& object);
// Two rigs are the same: kind and kept-rig flag, and for a rig of bones the
// skin's version and the bones (two models without bones wear the same, no,
// rig whatever their skins' versions).
bool same_node_rig(const NodeRig& a, const NodeRig& b);
// Each model object whose rig differs from the one at its index takes it: a
// rig of bones its bones and skin, a rig of no bones strips the model's
// bones, skin and clips; the kept-rig flag follows the rig's. Objects that
// shared a model share one new copy; an object's own model is changed in
// place; kind 0 leaves the object alone. True when any changed.
bool apply_object_rigs(std::vector<SceneObjectSource>& objects, const std::vector<NodeRig>& rigs);

}  // namespace tarnwick::dopus
