// The records the window state keeps for viewer_window/pane/pivot_hover.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

struct PivotHover {
    bool shown = false;  // the marker is drawn
    bool hit = false;    // the pointer lies over the model
    int32_t x = 0, y = 0;
    Vec3 point, normal;
    RECT last{};  // the square drawn last
    // The pick pixel of the helper's last answer taken (0: none yet).
    uint32_t answered = 0;
};

}  // namespace tarnwick::dopus
