// The control ids of the sprite Maps card, shared by the panel that builds
// the card and the window that handles its presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::sprite_maps_ids {

enum : int32_t {
    kMapBase = 604,  // the map switches: base + index, index below kMapCount
    kCard = 612,
};

// Normal, Depth, Occlusion and ID, in switch order.
inline constexpr int32_t kMapCount = 4;

}  // namespace tarnwick::dopus::sprite_maps_ids
