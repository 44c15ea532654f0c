// The control ids of the What a key holds sheet, shared by the panel that
// builds the sheet and the window that handles its presses. The sheet opens
// from the Timeline card's channel button, which carries the sheet's own id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::key_channels_ids {

enum : int32_t {
    kSheet = 667,
    kChannelBase = 668,  // the four channel buttons: base + channel, channel below kChannels
    kBetween = 676,
    kClearAllKeys = 696,
};

inline constexpr int32_t kChannels = 4;

}  // namespace tarnwick::dopus::key_channels_ids
