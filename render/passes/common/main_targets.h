// The main targets as the passes drawn over them open them: the flipped
// viewport, and a rendering that loads what the main pass left.
#pragma once

#include <cstdint>

#include "gpu/context.h"

namespace tarnwick::render {

// The main pass's viewport and scissor over width x height, flipped so that
// world up is the picture's up.
void set_main_viewport(VkCommandBuffer cb, uint32_t width, uint32_t height);

// Begins rendering over the main targets as they stand: both colour targets
// loaded and stored, the depth read-only, the main viewport set. For the
// passes drawn after the main pass (the grid, the overlay).
void begin_over_main_targets(VkCommandBuffer cb, Render_Context& c);

}  // namespace tarnwick::render
