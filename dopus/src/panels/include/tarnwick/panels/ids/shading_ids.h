// The control ids of the Shading mode card, shared by the panel that builds
// the card and the window that handles its presses. The gallery's tiles are
// the family `kShadingTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::shading_ids {

enum : int32_t {
    kCard = 27,
    kEdgeWidth = 154,
};

}  // namespace tarnwick::dopus::shading_ids
