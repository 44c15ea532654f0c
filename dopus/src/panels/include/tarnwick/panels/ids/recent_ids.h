// The control ids of the "Recently opened" card, shared by the panel that
// builds the card and the window that handles its presses. Its tiles are
// the family `kRecentTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::recent_ids {

enum : int32_t {
    kCard = 338,
    kList = 339,
    kFind = 340,  // the "Type to find" field
};

}  // namespace tarnwick::dopus::recent_ids
