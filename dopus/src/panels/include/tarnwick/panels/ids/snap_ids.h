// The control ids of the snap bar, shared by the panel that builds the bar
// and the window that hands it the presses.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::snap_ids {

enum : int32_t {
    kSnap = 774,      // snapping on or off
    kKindBase = 775,  // snap kind k's button: base + k, k below kKinds
    kMoveStep = 783,  // the three step chips, in this order
    kTurnStep = 784,
    kSizeStep = 785,
    kDefaults = 786,
};

// Steps, grid, surface, corner, edge, box, origin and floor: the kind
// buttons end at 782.
inline constexpr int32_t kKinds = 8;

}  // namespace tarnwick::dopus::snap_ids
