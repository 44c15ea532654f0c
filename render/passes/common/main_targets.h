// The main targets as the passes drawn over them open them: the flipped
// viewport, and a rendering that loads what the main pass left.
#pragma once

#include <cstdint>

#include "gpu/context.h"

namespace tarnwick::render {

// The main pass's viewport and scissor over width x height, flipped so that
// world up is the picture's up.
void set_main_viewport(VkCommandBuffer cb, uint32_t width, uint32_t height);

// The main passes' second colour attachment, left unattached: the forward
// and ground pipelines write the surfaces' normals there, which no pass
// reads, so the writes are discarded rather than stored (on lavapipe a
// stored second target cost a few percent of the opaque pass and 8 bytes a
// drawn pixel).
VkRenderingAttachmentInfo unattached_normals();

// Begins rendering over the main targets as they stand: the colour target
// loaded and stored, the normals unattached, the depth read-only, the main
// viewport set. For the passes drawn after the main pass (the grid, the
// overlay).
void begin_over_main_targets(VkCommandBuffer cb, Render_Context& c);

// Whether a frame is drawn at twice its output size on both sides (a still
// supersampled twice): the passes whose result is filtered anyway can work
// at the output size. False for an empty output.
bool drawn_at_twice_the_output(uint32_t drawn_width, uint32_t drawn_height, uint32_t output_width,
                               uint32_t output_height);

}  // namespace tarnwick::render
