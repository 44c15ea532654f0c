// The control ids of the card shown over the demo scene. It is on its own
// root, so its id may be the MORE card's number.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::demo_scene_ids {

enum : int32_t {
    kCard = 40,
};

}  // namespace tarnwick::dopus::demo_scene_ids
