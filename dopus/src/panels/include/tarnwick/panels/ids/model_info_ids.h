// The control ids of the Model info card, shared by the panel that builds
// the card and the window that handles its presses. The pane menu's
// "Tooltips" item reuses the card's switch id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::model_info_ids {

enum : int32_t {
    kCard = 16,
    kTooltips = 17,
};

}  // namespace tarnwick::dopus::model_info_ids
