/*
 * Answers yes-or-no and small-number questions about a frame from its request and the helper's
 * options. Each function is a pure test that keeps no state, so they may be called in any order.
 * Where an option and a request setting overlap, the code below fixes which one wins.
 */
#include "frame_data/frame_switches.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::render {

bool soft_shadow_wanted_with(const Request_View& request, std::optional<int64_t> soft_shadow_value) {
    const wire::RenderSettings& s = request.header.settings;
    // These two conditions come first, so a soft_shadow option of 1 cannot turn soft shadows on
    // when shadow_samples is 0.
    if (s.shadow_samples == 0 || request.header.sample_budget >= 2) return false;
    if (soft_shadow_value) return *soft_shadow_value > 0;
    return (s.shadow_flags & 0xEu) != 0;
}

bool soft_shadow_wanted(const Request_View& request, const Helper_Options& options) {
    return soft_shadow_wanted_with(request, options.soft_shadow);
}

bool splats_only(const Request_View& request) {
    // A stream path counts as splats even while the inline count is 0.
    const bool splats = request.splats.count > 0 || !request.splats.stream_path.empty();
    return splats && request.indices.empty();
}

bool post_wanted(const Request_View& request) {
    if (splats_only(request)) return false;
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    if (s.bloom_intensity > 0.0f) return true;
    const bool eye_differs = c.eye_x != c.target_x || c.eye_y != c.target_y || c.eye_z != c.target_z;
    const float half_fov = c.fov_y_radians * 0.5f;
    // Depth of field needs flag bit 11 set, bit 0 clear, and a perspective camera with a distinct
    // target and a usable field of view.
    if ((s.flags & (1u << 11)) && !(s.flags & 1u) && c.projection != 1 && eye_differs && half_fov > 0.0f &&
        half_fov < std::numbers::pi_v<float> / 2)
        return true;
    // Bit 0 alone draws nothing: freestyle_flags 1 fails, while 3 passes.
    if ((s.freestyle_flags & 1u) && (s.freestyle_flags & 0xEu)) return true;
    if (s.cartoon_posterize_levels > 0.0f) return true;
    return (s.heavy_effects & 4u) && (s.volumetric_flags & 7u);
}

uint32_t reflect_resolution_divisor(const Request_View& request, const Helper_Options& options) {
    if (!(request.header.settings.interaction & 1u)) return 2;
    return options.reflect_moving_quarter ? 4 : 2;
}

bool quick_render(const wire::RenderSettings& settings) { return (settings.flags & 0x20001u) == 0; }

float coarse_stream_cell(const wire::RenderSettings& settings, uint32_t render_width, uint32_t render_height,
                         uint64_t triangles, float diagonal, const Helper_Options& options) {
    if (!options.thumbnail_passes || !quick_render(settings) || (settings.interaction & 1u)) return 0.0f;
    if (triangles <= uint64_t(settings.output_width) * settings.output_height) return 0.0f;
    const uint32_t side = std::max(settings.output_width, settings.output_height);
    // Rejects a zero side and a zero, negative, NaN or infinite diagonal. A diagonal of 20 on a
    // 1000 x 500 output gives a cell of 0.02.
    if (side == 0 || !(diagonal > 0.0f) || !std::isfinite(diagonal)) return 0.0f;
    return diagonal / float(side);
}

uint32_t effective_display_mode(const Request_View& request, const Helper_Options& options) {
    // Presence decides, not the value: a debug view of 0 still replaces the request's mode.
    return options.debug_view.value_or(request.header.settings.display_mode);
}

}  // namespace tarnwick::render
