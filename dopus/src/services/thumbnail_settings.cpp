/*
 * Prepares how a model's thumbnail is drawn and how its size is stamped on the picture. The render
 * settings start from the wire defaults, then take fixed colours and light, then the arguments
 * that are in range. For the size badge, upper_extension gives the form of extension that
 * size_stampable tests, and stamp_model_size writes into pixels the caller already holds. Nothing
 * is kept between calls.
 */
#include "tarnwick/viewer/thumbnail_settings.h"

#include <cwctype>

#include "tarnwick/viewer/registry.h"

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
    // The three bits move together: 0 clears them, a positive value sets them, and a negative one
    // leaves the defaults.
    if (a.floor == 0) s.flags &= ~floor_bits;
    else if (a.floor > 0) s.flags |= floor_bits;
    if (a.floor_id >= 0 && a.floor_id <= 12) s.floor_id = uint32_t(a.floor_id);
    if (a.flag_bits >= 0) {
        constexpr uint32_t taken = (1u << 25) | (1u << 26);
        // Replaces just bits 25 and 26: a flag_bits of 0x02000000 sets bit 25 and clears bit 26,
        // and its other bits are dropped.
        s.flags = (s.flags & ~taken) | (uint32_t(a.flag_bits) & taken);
    }
    if (a.has_env_yaw) s.env_yaw = a.env_yaw;
    if (a.has_exposure_ev) s.exposure_ev = a.exposure_ev;
    if (a.display_mode >= 0 && a.display_mode <= 23) s.display_mode = uint32_t(a.display_mode);
    return s;
}

bool default_floor_shown() { return (wire::RenderSettings{}.flags & (1u << 5)) != 0; }

// "part.3mf" gives "3MF", without the dot. An empty result makes size_stampable look at the bytes
// instead.
std::u16string upper_extension(std::wstring_view path) {
    const size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring_view::npos) return {};
    std::u16string out;
    for (const wchar_t c : path.substr(dot + 1)) out += char16_t(std::towupper(c));
    return out;
}

bool size_stampable(std::u16string_view extension, std::span<const uint8_t> bytes) {
    // An extension, when there is one, decides alone; the bytes are not probed to confirm it.
    if (!extension.empty()) return is_printable_mesh_format(extension);
    const MeshDecoder* decoder = mesh_decoders().find(make_mesh_probe(bytes));
    if (!decoder) return false;
    // The decoder's names are brought to the form upper_extension gives, so ".stl" becomes "STL".
    // One printable name is enough.
    for (const std::string_view named : decoder->extensions()) {
        std::u16string upper;
        for (const char c : named)
            if (c != '.') upper += char16_t(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (is_printable_mesh_format(upper)) return true;
    }
    return false;
}

ModelSizeKind stamp_model_size(std::span<uint8_t> pixels, uint32_t width, uint32_t height, const Bounds& bounds,
                               bool states_unit) {
    if (!bounds.valid()) return ModelSizeKind::none;
    const ModelSize size = model_size_mm(bounds.max_x - bounds.min_x, bounds.max_y - bounds.min_y,
                                         bounds.max_z - bounds.min_z, states_unit);
    const std::u16string label = size_label(size);
    // The kind is reported only once the badge is in the pixels, so none also covers an empty
    // label and a failed stamp.
    if (label.empty() || !stamp_size_badge(pixels, width, height, label)) return ModelSizeKind::none;
    return size.kind;
}

}  // namespace tarnwick::dopus
