// The control ids of the Motion card, shared by the panel that builds the
// card and the window that handles its presses. The library's clip tiles are
// a family (`kMotionClipBase`, motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::motion_ids {

enum : int32_t {
    kCard = 579,
    kAddClipFile = 580,
    kClipGrid = 581,
    kRepairMotion = 717,
};

}  // namespace tarnwick::dopus::motion_ids
