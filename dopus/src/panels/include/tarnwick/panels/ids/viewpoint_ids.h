// The control ids of the Viewpoint card, shared by the panel that builds
// the card and the window that handles its presses. The focal and sensor
// chips are the families `kFocalTileBase` and `kSensorTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::viewpoint_ids {

enum : int32_t {
    kCard = 19,
    kParallel = 285,  // "Parallel (orthographic)"
    kLens = 286,
    kNearFromSurface = 637,  // "Near clip from nearest surface"
    kNearClip = 638,
    kFieldOfView = 703,
};

}  // namespace tarnwick::dopus::viewpoint_ids
