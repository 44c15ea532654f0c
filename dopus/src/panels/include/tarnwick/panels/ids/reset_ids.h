// The control ids of the Reset card, shared by the panel that builds the
// card and the window that handles its presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::reset_ids {

enum : int32_t {
    kCard = 385,
    kEverything = 677,  // the three buttons, in this order
    kPositions = 678,
    kScene = 679,
};

}  // namespace tarnwick::dopus::reset_ids
