// The control ids of the Traced effects card, shared by the panel that
// builds the card and the window that handles its presses. The texture
// choices are the families `kTextureLargestBase` and the rest.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::rendering_ids {

enum : int32_t {
    kCard = 487,
    kAmbientOcclusion = 488,  // the four traced switches, in this order
    kKeyShadow = 489,
    kSpecularOcclusion = 490,
    kTransmission = 491,
};

}  // namespace tarnwick::dopus::rendering_ids
