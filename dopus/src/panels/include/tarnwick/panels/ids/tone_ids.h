// The control ids of the Tone card, shared by the panel that builds the
// card and the window that handles its presses. The operator and channel
// tiles are the families `kOperatorTileBase` and `kChannelTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::tone_ids {

enum : int32_t {
    kExposure = 5,
    kCard = 15,
    kGamma = 374,
};

}  // namespace tarnwick::dopus::tone_ids
