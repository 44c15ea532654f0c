// The control ids of the Cartoon card, shared by the panel that builds the
// card and the window that handles its presses. The halftone pattern tiles
// and the rim colour are families (look_cards.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::cartoon_ids {

enum : int32_t {
    kBands = 288,  // CEL
    kSoftness = 289,
    kRim = 290,
    kHalftone = 291,
    kDotSize = 292,
    kLevels = 293,  // POSTERISE
    kCard = 297,
    kRimWidth = 348,
    kScreenAngle = 349,
    kCartoon = 351,  // the switch in the card's head
    kFlatten = 394,  // PAINT
};

}  // namespace tarnwick::dopus::cartoon_ids
