// The control ids of the Volumetric card (haze in the air), shared by the
// panel that builds the card and the window that handles its presses. The
// quality tiles and the haze colour are families (look_cards.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::volumetric_ids {

enum : int32_t {
    kCard = 364,
    kVolumetric = 365,  // the switch in the card's head
    kKeyLight = 366,  // IN THE AIR, in this order
    kPointLights = 367,
    kEmissive = 368,
    kDensity = 369,  // MEDIUM
    kHeight = 370,
    kGlow = 371,
    kScatter = 372,
    kBloomTheHaze = 373,
};

}  // namespace tarnwick::dopus::volumetric_ids
