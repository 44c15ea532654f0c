// Texture work done while a model loads.
#pragma once

#include <cstdint>

#include "tarnwick/scene/scene.h"
#include "tarnwick/scene/scene_ops.h"

namespace tarnwick {

class MeshBudget;

// Decodes, under the model's texture budget, the emissive maps of the
// materials that visibly glow (luminance of the emissive colour times the
// strength at least 0.02), so that the first frame and the glowing-surface
// lights have them: a slot with encoded bytes gets kept texels, a slot known
// only by its path is read again and decoded into its own texels. Maps that
// cannot be read, recognised, admitted or decoded stay undecoded (a warning
// for the read and decode cases); nothing fails the load. `cap` is the
// largest side decoded. Returns the texel bytes decoded.
uint64_t decode_glowing_emissive_maps(Scene& scene, MeshBudget& budget, uint32_t cap, CancelCheck cancel,
                                      void* user);

}  // namespace tarnwick
