// The control ids of the Animation card, shared by the panel that builds the
// card and the window that handles its presses. The clip tiles are a family
// (`kClipTileBase`, motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::animation_ids {

enum : int32_t {
    kCard = 320,
    kPlayInPlace = 324,
    kClipGrid = 325,
    kShowRig = 326,
};

}  // namespace tarnwick::dopus::animation_ids
