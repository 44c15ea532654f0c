#include "services/thumbnail_settings.h"

namespace tarnwick::dopus {

wire::RenderSettings thumbnail_render_settings(const ThumbnailSettingsArgs& a) {
    wire::RenderSettings s;
    s.output_width = uint32_t(a.output_width);
    s.output_height = uint32_t(a.output_height);
    s.supersample = uint32_t(a.supersample);
    s.background_r = 0.08f;
    s.background_g = 0.08f;
    s.background_b = 0.09f;
    s.background_a = 1.0f;
    s.key_light_dir_x = -0.4f;
    s.key_light_dir_y = 0.8f;
    s.key_light_dir_z = 0.5f;
    s.key_light_color_r = s.key_light_color_g = s.key_light_color_b = 1.0f;
    s.key_light_intensity = 1.0f;
    if (a.env_id >= 0) s.env_id = uint32_t(a.env_id);
    constexpr uint32_t floor_bits = 0xE0u;  // bits 5, 6 and 7
    if (a.floor == 0) s.flags &= ~floor_bits;
    else if (a.floor > 0) s.flags |= floor_bits;
    if (a.floor_id >= 0 && a.floor_id <= 12) s.floor_id = uint32_t(a.floor_id);
    if (a.flag_bits >= 0) {
        constexpr uint32_t taken = (1u << 25) | (1u << 26);
        s.flags = (s.flags & ~taken) | (uint32_t(a.flag_bits) & taken);
    }
    if (a.has_env_yaw) s.env_yaw = a.env_yaw;
    if (a.has_exposure_ev) s.exposure_ev = a.exposure_ev;
    if (a.display_mode >= 0 && a.display_mode <= 23) s.display_mode = uint32_t(a.display_mode);
    return s;
}

bool default_floor_shown() { return (wire::RenderSettings{}.flags & (1u << 5)) != 0; }

}  // namespace tarnwick::dopus
