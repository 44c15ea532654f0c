// A skeleton's identity as the clip keys and the posing card compare it.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// A key of a skeleton's bone names, parents and up axis: two skeletons of
// one key name the same bones by the same indices. Never 0.
uint64_t skeleton_key_of(const std::vector<Bone>& bones, bool z_up);

}  // namespace tarnwick::dopus
