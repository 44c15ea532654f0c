// The display modes (shading modes) the display panel's shading tiles stand
// for, and the tile commands that choose them.
#pragma once

#include <cstdint>

#include "tarnwick/panels/cards/id_families.h"

namespace tarnwick::dopus {

inline constexpr int32_t kDisplayModeCount = 24;

// The display mode a panel command id stands for: the shading tiles'
// kShadingTileBase + 0..23 give 0..23; any other id -1.
constexpr int32_t display_mode_of_command(int64_t id) {
    return id >= kShadingTileBase && id < kShadingTileBase + kDisplayModeCount ? int32_t(id - kShadingTileBase) : -1;
}

}  // namespace tarnwick::dopus
