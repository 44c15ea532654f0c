// The control ids of the overhang card ("Where supports will be needed"),
// shared by the panel that builds the card and the window that handles its
// presses. The presets' angles and captions are `kOverhangPresets`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::overhang_ids {

enum : int32_t {
    kCard = 446,
    kShowOverhangs = 447,
    kFromVertical = 448,
    kPresetBase = 449,  // preset n: base + n, n below 3
    kPresets = 452,  // the presets' grid
};

}  // namespace tarnwick::dopus::overhang_ids
