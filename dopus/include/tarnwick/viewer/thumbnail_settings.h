// The base render settings of a picture's thumbnail, the one place that
// says what a thumbnail looks like before its own arguments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tarnwick/base/vec.h"
#include "tarnwick/panels/display/model_size.h"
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

// The characters after the path's last '.', upper-cased, without the dot;
// empty when there is none.
std::u16string upper_extension(std::wstring_view path);

// Whether a model's thumbnail may carry its size: with an extension, when
// it names a printable mesh format; without one, when the decoder that
// claims the bytes reads such a format.
bool size_stampable(std::u16string_view upper_extension, std::span<const uint8_t> bytes);

// The size badge of a model's tile (BGRA, rows top first), the size taken
// from the scene's bounds in the file's unit (metres when `states_unit`,
// else judged from the size). The kind stamped, or none when the bounds are
// empty, no unit fits, or the tile is under 128 x 128 or too small for the
// label.
ModelSizeKind stamp_model_size(std::span<uint8_t> pixels, uint32_t width, uint32_t height, const Bounds& bounds,
                               bool states_unit);

}  // namespace tarnwick::dopus
