// The control ids of the Presentation card, shared by the panel that builds
// the card and the window that handles its presses. The pane menu's
// Presentation items reuse the card's ids.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::presentation_ids {

enum : int32_t {
    kCard = 144,
    kSpeed = 145,
    kElevation = 146,
    kTurnOtherWay = 147,
    kFrames = 148,
    kRecordTurntable = 149,  // the button names the record format, or reads "Stop recording"
    kTurntable = 150,
    kKeepLightingStill = 341,
    kLength = 387,
};

}  // namespace tarnwick::dopus::presentation_ids
