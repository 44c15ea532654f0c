// Decoding a freshly imported model's maps for the first view it is shown in:
// each map at the size that view needs (within a byte budget), in parallel,
// and opaque materials whose colour map's alpha is a cut-out alpha made
// cut-out materials. Maps left out are decoded later by the request writer.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/base/cancel.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// RGBA texels whose alpha is a cut-out alpha: at least 1% of the texels
// below 64, at least 10% above 191 and at most 35% between.
bool is_cutout_alpha(std::span<const uint8_t> texels);

// Decodes, at the need of a view_width x view_height view (max_size / 2 on
// both sides when either is 0), every map that holds no texels yet, can be
// read and is not a glowing emissive map (those are decoded on their own).
// Sizes are capped by max_size and halved (never below 256) until the maps
// fit what `budget` leaves beside the texels already held. The cancel
// callback is asked before each map; started maps finish. Logs a summary
// line ("mesh: N maps probed for the opening view, ...") and, when it
// happened, the cancel, the failures and the cut-out materials.
void decode_for_opening_view(Scene& scene, uint64_t budget, int max_size, int view_width, int view_height,
                             CancelCheck cancel, void* user);

}  // namespace tarnwick
