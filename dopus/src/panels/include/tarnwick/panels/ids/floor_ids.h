// The control ids of the Floor card, shared by the panel that builds the
// card and the window that handles its presses. The card's toolbar entries
// ("Show floor", "Grid" and the two "together" chips) are `toolbar_ids`;
// its tiles are the families `kFloorTileBase` and `kUserFloorTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::floor_ids {

enum : int32_t {
    kCard = 10,
    kFloor = 298,  // the card's "Floor" switch, and the pane menu's
    kFloorGrid = 352,  // the card's "Grid" switch, and the pane menu's "Floor grid"
    kAddFloor = 375,
    kRemoveFloor = 376,
    kScale = 377,  // the four placement sliders, in this order
    kPanX = 378,
    kPanY = 379,
    kRotation = 380,
    kHeight = 407,
    kSeenFromBelow = 702,
};

}  // namespace tarnwick::dopus::floor_ids
