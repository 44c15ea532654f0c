// The gobo picture in the forward sets: every material set's gobo binding
// (11) shows the prepared gobo mask when it is the one the settings want,
// else the data white default, so that no set ever points at a mask that is
// stale or gone.
#pragma once

#include <cstdint>

#include "env/gobo.h"
#include "gpu/context.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::render {

struct Forward_Pass;

inline constexpr uint32_t forward_binding_gobo = 11;

// Whether the mask holds what this frame wants and can be sampled: a gobo
// is active, its prepared pattern, phase and picture are the wanted ones and
// the mask is in shader-read layout.
bool gobo_ready(const Gobo_State& gobo);

// The view binding 11 should show: the mask's view when `gobo_ready`,
// otherwise the data white default (null when that is missing too).
VkImageView gobo_output_view(const Gobo_State& gobo, const Forward_Pass& forward);

// Writes that view at binding 11 of every forward material set in one
// descriptor update; nothing (and null returned) without a view or sets.
VkImageView gobo_bind_output(const Gobo_State& gobo, Forward_Pass& forward);

// The box the gobo's projection is sized from: the forward scene's source
// bounds, absent while no scene is resident.
Scene_Bounds gobo_scene_bounds(const Forward_Pass& forward);

// The frame's gobo step: `gobo_prepare` of the forward pass's gobo state
// with the scene box, then `gobo_bind_output`. A picture that cannot be read
// leaves the gobo inactive (white bound); only allocation and submission
// failures are returned.
Vk_Error gobo_frame_prepare(Forward_Pass& forward, Render_Context& context, const wire::RenderSettings& settings);

}  // namespace tarnwick::render
