// The objects a composition leaves behind: an object's identity across the
// window's scenes and history steps, and the recently removed objects a
// later step or the objects card can bring back. Pure functions on the
// composition's object records.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

// The most objects kept after leaving the scene.
inline constexpr size_t kRemovedObjectLimit = 16;
// A composition of `now` replaces `before`: each object of `before` with a
// model whose identity `now` lacks joins `removed` (unless one of that
// identity is there already); then the oldest go until at most 16 remain.
void keep_removed_objects(std::vector<SceneObjectSource>& removed, const std::vector<SceneObjectSource>& before,
                          const std::vector<SceneObjectSource>& now);

}  // namespace tarnwick::dopus
