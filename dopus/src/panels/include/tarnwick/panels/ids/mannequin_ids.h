// The control id of the Mannequin colours card, shared by the panel that
// builds the card and the window and card table that name it.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::mannequin_ids {

enum : int32_t {
    kCard = 344,
};

}  // namespace tarnwick::dopus::mannequin_ids
