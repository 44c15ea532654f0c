// The gobo picture in the forward sets: every material set's gobo binding
// (11) shows the prepared gobo mask when it is the one the settings want,
// else the data white default, so that no set ever points at a mask that is
// stale or gone.
#pragma once

#include <cstdint>

#include "env/gobo.h"

namespace tarnwick::render {

struct Forward_Pass;

inline constexpr uint32_t forward_binding_gobo = 11;

// The view binding 11 should show: the prepared mask's view when a gobo is
// wanted, its prepared pattern, phase and picture are the wanted ones and
// the mask is ready to sample; otherwise the data white default (null when
// that is missing too).
VkImageView gobo_output_view(const Gobo_State& gobo, const Forward_Pass& forward);

// Writes that view at binding 11 of every forward material set in one
// descriptor update; nothing (and null returned) without a view or sets.
VkImageView gobo_bind_output(const Gobo_State& gobo, Forward_Pass& forward);

}  // namespace tarnwick::render
