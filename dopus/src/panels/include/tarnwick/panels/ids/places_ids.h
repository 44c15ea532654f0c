// The control ids of the Places card, shared by the panel that builds the
// card and the window that handles its presses. The places' rows are the
// family `kPlaceTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::places_ids {

enum : int32_t {
    kCard = 705,
    kName = 706,  // the name field: the card opens with it focused
    kAdd = 707,
    kStartHere = 708,  // the chosen place becomes the view the file opens in
    kRemove = 709,
    kList = 710,
};

}  // namespace tarnwick::dopus::places_ids
