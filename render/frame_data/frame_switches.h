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

// A quick render: neither wide-shadow bit (0x20001) of the settings flags,
// as the probe, the shell extension and the plug-in ask for a thumbnail.
bool quick_render(const wire::RenderSettings& settings);

// The cell, in scene units, of the coarse stream a frame draws its floor
// occluder, shadow casters, mirror and probe coverage from: the scene box's
// `diagonal` over the longer output side (an output pixel when the model
// fills the frame, less when it is framed with a margin), for a quick,
// settled render of more triangles than it renders pixels (supersampled),
// with the options' thumbnail_passes on; 0 (the whole mesh) otherwise.
float coarse_stream_cell(const wire::RenderSettings& settings, uint32_t render_width, uint32_t render_height,
                         uint64_t triangles, float diagonal, const Helper_Options& options);

// Whether the request's only geometry is splats (inline or streamed splats
// and no triangle indices).
bool splats_only(const Request_View& request);

// The request's display mode, or the options' debug view
// (TARNWICK_DEBUG_VIEW) when there is one.
uint32_t effective_display_mode(const Request_View& request, const Helper_Options& options);

}  // namespace tarnwick::render
