// The control ids of the MOVE card, shared by the panel that builds the
// card and the window that handles its presses. The card opens from the
// pane rail's "Values" entry, which carries the card's own id.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::move_ids {

enum : int32_t {
    kCard = 540,
    kLevel = 541,
    kZero = 542,
    kUniform = 543,
    kAxisFieldBase = 544,  // row r: base + r, r below 9 (move x y z, turn, size)
};

}  // namespace tarnwick::dopus::move_ids
