// Where a joint stands: rest-pose world positions of bones, composed from the
// rest transforms of the bone and its ancestors. The joint edits themselves
// are Scene members (bone_index, place_node_world, append_joint).
#pragma once

#include <cstdint>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// The rest-pose world position of bone `index`: its local matrix and each
// ancestor's multiplied on the left. The walk stops at a parent index that
// is negative or not below the child's own (two bones naming each other
// would otherwise loop for ever). (0, 0, 0) for an index that is not a bone.
Vec3 node_world_position(const Scene& scene, int32_t index);
inline Vec3 bone_world_position(const Scene& scene, int32_t index) { return node_world_position(scene, index); }

}  // namespace tarnwick
