// The pose card's hand sliders as the window last applied them: the hand
// shape and the "Curl" and "Spread" values it was applied at, read back from
// the pose when the held hand or the pose changes (rig/posing.h,
// rig/pose_presets_window.h). One record inside ViewerState.
#pragma once

#include "tarnwick/anim/pose_presets.h"

namespace tarnwick::dopus {

struct HandCardState {
    HandShape shape;
    float curl = 0, spread = 0;
};

}  // namespace tarnwick::dopus
