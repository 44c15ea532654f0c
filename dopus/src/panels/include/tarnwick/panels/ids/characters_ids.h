// The control ids of the Character card, shared by the panel that builds the
// card and the window that handles its presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::characters_ids {

enum : int32_t {
    kCard = 415,
    kOpenFolder = 417,
    kAddModel = 418,
    kCharacterList = 603,
};

}  // namespace tarnwick::dopus::characters_ids
