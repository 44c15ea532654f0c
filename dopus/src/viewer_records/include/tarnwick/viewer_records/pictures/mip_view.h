// The image panel's Mips section as the viewer keeps it for the shown
// picture (a DDS or KTX2 texture, or any other): the chain built once for
// the picture and the chosen downscale mode, each level's "Detail lost" and
// "Linear vs sRGB" measured the first time the level is shown, and the
// chosen level enlarged back to the picture's size until another is chosen.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/panels/image/image_panel.h"

namespace tarnwick::dopus {

// How a mip chain is made smaller (MipView::downscale): averaged in linear
// light or in sRGB.
namespace mip_downscales {
enum : int32_t {
    kLinearLight = 0,
    kSrgb = 1,
};
}  // namespace mip_downscales

struct MipView {
    uint64_t generation = 0;  // of the picture the chain was built from; 0: none
    int32_t downscale = mip_downscales::kLinearLight;
    std::vector<Image> chain;
    std::vector<std::optional<float>> detail_lost;      // one a level
    std::vector<std::optional<float>> srgb_difference;  // one a level
    int32_t level = 0;
    Image enlarged;  // the chosen level at the picture's size
    int32_t enlarged_level = -1;
};

// Builds the chain again when the picture's generation or the mode (0 or
// 1; any other value counts as 0) changed; an invalid picture empties it.
// The chosen level is kept when the new chain has it. True when rebuilt.
bool set_mip_source(MipView& view, const Image& picture, uint64_t generation, int32_t downscale);
// The level (held to the chain) the section shows; true when it changed.
bool choose_mip_level(MipView& view, int32_t level);
// The section's facts for the chosen level, measured now when not yet:
// "Detail lost" against the next level (none for the last), "Linear vs
// sRGB" against the picture resampled straight to the level's size in the
// other mode.
image::MipsFacts mip_facts(MipView& view, const Image& picture);
// The chosen level enlarged (nearest) to the picture's size; empty without
// a chain.
const Image& enlarged_mip_level(MipView& view, const Image& picture);

}  // namespace tarnwick::dopus
