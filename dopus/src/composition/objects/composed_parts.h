// The parts of a composed scene that carry a skeleton: for each such node
// the object it was composed from, so that a later composition can tell
// which skinned parts it keeps.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "composition/objects/scene_objects.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct ComposedPart {
    const Scene* model = nullptr;  // the object's shared model, else its own
    std::string name;              // the object's shown name
    uint32_t first_vertex = 0, vertex_count = 0;  // the node's vertices in the composed scene
    uint32_t first_bone = 0, bone_count = 0;      // and its bones
};

// One part for every node of `composed` with bones whose row belongs to an
// object of `objects` (object_at_row), in node order.
std::vector<ComposedPart> composed_parts(const Scene& composed, std::span<const SceneObjectSource> objects);

}  // namespace tarnwick::dopus
