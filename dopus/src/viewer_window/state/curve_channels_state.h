// The records the window state keeps for viewer_window/timeline/curve_channels.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/ui/theme.h"

namespace tarnwick::dopus {

// What the graph shows: a target kind (1 object, 2 camera, 3 setting) and
// its index. A target chosen by hand holds only while the picked part is
// the one that was picked when it was chosen.
struct CurveTarget {
    uint8_t kind = 1;
    int32_t id = -1;
    bool by_hand = false;
    int32_t picked_when_chosen = -1;
};

}  // namespace tarnwick::dopus
