// The base render settings of a picture's thumbnail, the one place that
// says what a thumbnail looks like before its own arguments.
#pragma once

#include <cstdint>

#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

// The base settings of a picture: the default RenderSettings with the size,
// the thumbnail background and key light, and each argument that is in its
// range (negative env_id, floor and flag_bits keep the defaults; floor_id
// 0..12; display_mode 0..23).
struct ThumbnailSettingsArgs {
    int32_t output_width = 512;
    int32_t output_height = 512;
    int32_t supersample = 2;
    int32_t env_id = -1;
    int32_t floor = -1;       // 0 hides the floor, positive shows it
    float env_yaw = 0;
    bool has_env_yaw = false;
    float exposure_ev = 0;
    bool has_exposure_ev = false;
    int32_t display_mode = -1;
    int32_t flag_bits = -1;   // bits 25 and 26 are taken from it
    int32_t floor_id = -1;
};
wire::RenderSettings thumbnail_render_settings(const ThumbnailSettingsArgs& args);
// Bit 5 of the default settings' flags.
bool default_floor_shown();

}  // namespace tarnwick::dopus
