// The control ids of the Accumulated card (depth of field, soft shadows
// and motion blur), shared by the panel that builds the card and the window
// that handles its presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::accumulated_ids {

enum : int32_t {
    kCard = 353,
    kAccumulated = 354,  // the switch in the card's head
    kLensBlur = 355,  // the three kinds, in this order
    kPointLightShadows = 356,
    kMotionBlur = 357,
    kAperture = 358,  // LENS
    kFocus = 359,
    kBlades = 360,
    kRotation = 361,
    kShutter = 362,  // MOTION
};

}  // namespace tarnwick::dopus::accumulated_ids
