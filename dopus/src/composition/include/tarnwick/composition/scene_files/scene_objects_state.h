// An object list as a scene state's sources and objects, and back. Groups
// are the entries without a source, light, terrain or scatter; a piece
// belongs to the object it follows. Placed lights, terrains and scatters
// travel as their key texts (a scatter names its source and terrain by
// object id, which the entries keep).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

// Replaces the state's sources (one per distinct model path, in first-use
// order) and objects (one per object, links as list indices).
void objects_into_state(std::span<const SceneObjectSource> objects, SceneState& state);

struct StateObjects {
    std::vector<SceneObjectSource> objects;  // without models yet
    std::vector<int32_t> object_of_record;   // per state object: its index in `objects`, -1 skipped
    std::vector<int32_t> source_of;          // per object: its state source, -1 none
};

// The objects of the state whose source is found (`found`, one flag per
// source); an object of a missing source, or of a source index past the
// list, is skipped, and links to skipped objects become -1. An entry without
// a source is a light, a terrain or a scatter, the first whose key reads (a
// key that does not read falls through to the next), else a group; unnamed,
// it is named "Light", "Terrain", "Scatter" or "Group". A light comes with
// its one-light scene; terrains and scatters are made by the composition.
StateObjects objects_from_state(const SceneState& state, const std::vector<bool>& found);

}  // namespace tarnwick::dopus
