// The control ids of the Material variants card, shared by the panel that
// builds the card and the window that offers it while the model has
// variants. The variants' rows are the family `kVariantTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::variants_ids {

enum : int32_t {
    kCard = 402,
    kList = 403,
};

}  // namespace tarnwick::dopus::variants_ids
