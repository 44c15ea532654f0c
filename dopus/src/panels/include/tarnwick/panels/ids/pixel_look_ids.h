// The control ids of the Pixel look card, shared by the panel that builds
// the card and the window that handles its presses. The palette tiles are
// the family `kPaletteTileBase`.
#pragma once

#include <cstdint>

namespace tarnwick::dopus::pixel_look_ids {

enum : int32_t {
    kPixelLook = 615,
    kHeight = 616,
    kColours = 617,
    kDither = 618,
    kOutline = 619,
    kCard = 636,
};

}  // namespace tarnwick::dopus::pixel_look_ids
