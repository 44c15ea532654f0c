// The display panel's modes: the numbers of the mode table's rows
// (card_table.h) and of the panel's `mode`. A file's start mode is
// remembered by the mode's key, not by its number.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::panel_modes {

enum : int32_t {
    kSections = 0,
    kPrint = 1,
    kRigging = 2,
    kAnimation = 3,
    k2d = 4,
    kGaussianSplat = 5,
};

}  // namespace tarnwick::dopus::panel_modes
