// The control ids of the Volume card, offered while a volume is shown,
// shared by the panel that builds the card and the window that handles its
// presses. The presets and the colour are families (look_cards.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::volume_ids {

enum : int32_t {
    kCard = 685,
    kDensity = 686,
    kDroplets = 687,
    kSkyLight = 688,
    kFireGlow = 689,
    kInnerGlow = 690,
};

}  // namespace tarnwick::dopus::volume_ids
