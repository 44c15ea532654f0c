// The per-frame switches: short tests of a request's settings and of the
// helper's options that decide whether a feature runs.
#pragma once

#include <cstdint>
#include <optional>

#include "base/helper_options.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Soft shadows for the request: shadow_samples nonzero, sample_budget below 2
// and soft shadows on. The options' soft_shadow (TARNWICK_SOFT_SHADOW) turns
// them on when above 0 and off for any other integer; without it,
// shadow_flags bits 1-3 decide.
bool soft_shadow_wanted(const Request_View& request, const Helper_Options& options);
// The same rule with the variable's parsed value given (nullopt: unset or not
// a number).
bool soft_shadow_wanted_with(const Request_View& request, std::optional<int64_t> soft_shadow_value);

// Whether post-processing runs: never for a request whose only geometry is
// splats; otherwise bloom, depth of field, freestyle lines, posterizing or
// volumetric light ask for it.
bool post_wanted(const Request_View& request);

// The divisor of the reflection targets' size: 2, or 4 while the view moves
// unless the options' reflect_moving_quarter is off.
uint32_t reflect_resolution_divisor(const Request_View& request, const Helper_Options& options);

// Whether the request's only geometry is splats (inline or streamed splats
// and no triangle indices).
bool splats_only(const Request_View& request);

}  // namespace tarnwick::render
