// The control ids of the Sprite sheet card, shared by the panel that builds
// the card and the window that handles its presses. The angle and view tiles
// are families (`kSpriteAnglesBase`, `kSpriteViewBase`, motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::sprite_sheet_ids {

enum : int32_t {
    kFrames = 302,
    kCell = 303,
    kCard = 342,
    kTopAndBottom = 411,
    kParallel = 412,
    kTransparentBackground = 413,
    kStartAtFront = 414,
    kCellsInPane = 614,
    kLockAngles = 620,
    kTilt = 621,
    kPadding = 622,
    kSceneLight = 642,
    kAnimateKeys = 692,
};

}  // namespace tarnwick::dopus::sprite_sheet_ids
