/*
 * Assembles the shading constants from the request's settings and camera and from values the frame
 * worked out earlier. The build is one straight pass that starts from the block's defaults, so a
 * group whose condition fails keeps them. A few steps read fields written above them: the rim
 * colour may fall back on the key colour, and the halftone needs the band count. For many settings
 * a value of 0 or less means unset and selects a default.
 */
#include "frame_data/frame_constants.h"

#include <algorithm>
#include <cmath>

#include "frame_data/frame_switches.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::render {

uint32_t soft_shadow_level_with(const Request_View& request, std::optional<int64_t> variable) {
    const wire::RenderSettings& s = request.header.settings;
    if (s.shadow_samples == 0) return 0;
    // The value is clamped as a signed 64-bit number, so -1 becomes 0 instead of wrapping to a
    // huge level. Flags of 10 hold 5 in bits 1 to 3, which the cap below turns into 3.
    const int64_t level = variable ? std::max<int64_t>(*variable, 0) : int64_t((s.shadow_flags >> 1) & 7u);
    return uint32_t(std::min<int64_t>(level, 3));
}

uint32_t soft_shadow_level(const Request_View& request, const Helper_Options& options) {
    return soft_shadow_level_with(request, options.soft_shadow);
}

float contact_shadow_reach(const Request_View& request, const Helper_Options& options) {
    if (!options.contact_reach) return -0.4f;
    const wire::CameraRecord& camera = request.header.camera;
    if (camera.projection != 1) return 0.0f;
    const float t = std::tan(camera.fov_y_radians * 0.5f);
    // view_half_height / t is the distance at which a perspective camera with this field of view
    // would see the same height. Half height 5 at 90 degrees gives 5 / 1 x 0.04 = 0.2.
    if (t > 0.0f && camera.view_half_height > 0.0f) return 0.04f * camera.view_half_height / t;
    return 0.0f;
}

Frame_Constants frame_constants_build(const Request_View& request, const Frame_Constants_Inputs& in) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& camera = request.header.camera;
    const float scale = in.output_scale;
    Frame_Constants k;

    k.shadow_sample_scale = s.shadow_samples >= 2 ? 1.0f / std::sqrt(float(s.shadow_samples)) : 1.0f;
    k.soft_shadow_level = float(soft_shadow_level(request, in.options));
    // Without lights the key fields stay zero.
    if (!in.lights.empty()) {
        const Frame_Light& key = in.lights[0];
        const float* direction = in.fitted_key_direction ? in.fitted_key_direction : key.direction;
        std::copy_n(direction, 3, k.key_direction);
        // A key that casts no shadow is written with intensity 0, though its colour and direction
        // are still filled in.
        k.key_intensity = key.casts_shadow ? key.intensity : 0.0f;
        std::copy_n(key.color, 3, k.key_color);
    }
    k.light_count = float(in.lights.size());

    // The gobo the key light projects.
    const uint32_t gobo_kind = (s.flags >> 8) & 7u;
    const float gobo_scale = s.gobo_scale > 0.0f ? s.gobo_scale : 1.0f;
    // An extent of 4 with no scale set gives a size of 10.
    const float gobo_size = 2.5f * in.source_extent * gobo_scale;
    // Kinds 0 and 7 project nothing. When the gobo is off, gobo_size keeps its default of 1, while
    // the offset, rotation and shape below are written regardless.
    if (gobo_kind != 0 && gobo_kind != 7 && in.gobo_prepared && gobo_size > 0.0f) {
        k.gobo_on = 1.0f;
        k.gobo_size = gobo_size;
    }
    k.gobo_offset[0] = s.gobo_offset_u;
    k.gobo_offset[1] = s.gobo_offset_v;
    k.gobo_rotation[0] = std::cos(s.gobo_rotation);
    k.gobo_rotation[1] = std::sin(s.gobo_rotation);
    k.gobo_shape[0] = std::clamp(s.gobo_softness, 0.0f, 1.0f);
    k.gobo_shape[1] = s.gobo_intensity > 0.0f ? std::min(s.gobo_intensity, 1.0f) : 1.0f;
    k.gobo_shape[2] = std::clamp(s.gobo_repeat, 0.0f, 8.0f);
    k.gobo_shape[3] = std::clamp(s.gobo_border, 0.0f, 1.0f);

    // Cartoon shading.
    k.cartoon_bands = s.cartoon_bands > 0.0f ? std::clamp(s.cartoon_bands, 2.0f, 8.0f) : 0.0f;
    k.cartoon_band_softness = s.cartoon_band_softness > 0.0f ? s.cartoon_band_softness : 0.12f;
    k.cartoon_rim_strength = std::max(s.cartoon_rim_strength, 0.0f);
    k.cartoon_rim_width = s.cartoon_rim_width > 0.0f ? s.cartoon_rim_width : 0.35f;
    // Halftone needs banding: with cartoon_bands at 0 both its strength and its cell size stay 0.
    if (s.cartoon_halftone_strength > 0.0f && k.cartoon_bands > 0.0f)
        k.halftone_strength = std::min(s.cartoon_halftone_strength, 1.0f);
    // The cell is set in output pixels and stored in drawn ones: the default 8 becomes 16 at an
    // output scale of 2. The tile offset and the freestyle width are scaled the same way.
    if (k.halftone_strength > 0.0f)
        k.halftone_cell =
            scale * (s.cartoon_halftone_scale > 0.0f ? std::clamp(s.cartoon_halftone_scale, 3.0f, 40.0f) : 8.0f);
    k.halftone_angle = s.cartoon_halftone_angle * 0.017453292f;
    const uint32_t cartoon_mode = s.cartoon_flags & 3u;
    // The two bits can hold 3, which counts as mode 0.
    k.cartoon_mode = cartoon_mode == 3 ? 0.0f : float(cartoon_mode);
    k.tile[0] = float(camera.tile_x) * scale;
    k.tile[1] = float(camera.tile_y) * scale;
    // Both low bits must be set; one alone leaves the opacity and the line at zero.
    const bool freestyle = (s.freestyle_flags & 3u) == 3u;
    if (freestyle) k.freestyle_opacity = s.freestyle_opacity > 0.0f ? std::min(s.freestyle_opacity, 1.0f) : 1.0f;
    // Black counts as unset and takes the key colour, so this must follow the key light's fields.
    if (s.cartoon_rim_color_r > 0.0f || s.cartoon_rim_color_g > 0.0f || s.cartoon_rim_color_b > 0.0f) {
        k.rim_color[0] = s.cartoon_rim_color_r;
        k.rim_color[1] = s.cartoon_rim_color_g;
        k.rim_color[2] = s.cartoon_rim_color_b;
    } else {
        std::copy_n(k.key_color, 3, k.rim_color);
    }
    k.cartoon_flatten = std::clamp(s.cartoon_flatten, 0.0f, 1.0f);

    // Floor texture placement (the prepared floor itself is not matched
    // here: no floor picture is prepared yet).
    k.floor_texture_scale = s.floor_scale > 0.0f ? 0.6f * s.floor_scale : 0.6f;
    k.floor_factor = in.enhanced ? 0.0f : 0.35f;
    k.floor_bounce = in.options.floor_bounce ? 1.0f : 0.0f;
    const float fc = std::cos(s.floor_rotation), fs = std::sin(s.floor_rotation);
    if (fc == 0.0f && fs == 0.0f) {
        k.floor_transform[0] = 1.0f;
    } else {
        k.floor_transform[0] = fc;
        k.floor_transform[1] = fs;
        k.floor_transform[2] = s.floor_offset_u;
        k.floor_transform[3] = s.floor_offset_v;
    }
    // The same limits apply to the intensity of source 2 lights in frame_light_from_record; change
    // them together.
    k.emissive_gain = s.emissive_gain > 0.0f ? std::clamp(s.emissive_gain, 0.0625f, 1024.0f) : 1.0f;

    // Depth linearisation of the camera.
    const float n = camera.near_z, f = camera.far_z;
    const bool ortho = camera.projection == 1;
    // Both cases fit depth = (v0 + v1 d) / (v2 + v3 d), where d = 0 gives near and d = 1 gives
    // far. Perspective with near 1 and far 2 stores 2, 0, 2, -1, so d = 0.5 gives 2 / 1.5 = 1.33.
    // These are the camera's own near and far, not the fitted ones. Equal planes leave zeros
    // rather than divide by zero.
    if (ortho) {
        k.depth_linearise[0] = n;
        k.depth_linearise[1] = f - n;
        k.depth_linearise[2] = 1.0f;
    } else if (f != n) {
        k.depth_linearise[0] = n * f / (f - n);
        k.depth_linearise[2] = f / (f - n);
        k.depth_linearise[3] = -1.0f;
    }

    const float overhang = s.overhang_threshold_deg > 0.0f ? std::min(s.overhang_threshold_deg, 90.0f) : 45.0f;
    constexpr float degree = 0.017453292f;
    // Sines of the threshold and of an angle 10 degrees below it: the default 45 gives 0.707 and
    // 0.574.
    k.overhang[0] = std::sin(overhang * degree);
    k.overhang[1] = std::sin(std::max(overhang - 10.0f, 0.0f) * degree);
    // The cut's height above the ground; the ground's own offset along its
    // normal is added with the ground fields (ground_constants_into).
    if (s.print_cut > 0.0f) {
        k.print_cut[0] = s.print_cut;
        k.print_cut[1] = 1.0f;
    }

    // The cluster views the light culling sorted the lights for.
    auto view_fields = [](const Cluster_View* v, float& near, float& log_range, float* size) {
        // The logarithm needs 0 < near < far. A missing or degenerate view leaves its fields at
        // zero.
        if (!v || !(v->near > 0.0f) || !(v->far > v->near)) return;
        near = v->near;
        log_range = std::log(v->far / v->near);
        size[0] = v->width;
        size[1] = v->height;
    };
    view_fields(in.camera_view, k.cluster_near, k.cluster_log_range, k.cluster_size);
    view_fields(in.mirror_view, k.mirror_near, k.mirror_log_range, k.mirror_size);
    k.culling_on = in.culling_on ? 1.0f : 0.0f;
    k.orthographic = ortho ? 1.0f : 0.0f;
    k.env_diffuse_cut = s.env_diffuse_cut > 0.0f ? std::min(s.env_diffuse_cut, 1.0f) : 0.0f;

    k.shadow_flag0 = s.shadow_samples != 0 && (s.shadow_flags & 1u) ? 1.0f : 0.0f;
    k.sample_index = float(in.sample_index);
    k.contact_reach = contact_shadow_reach(request, in.options);

    if (freestyle) {
        k.freestyle_line[0] = s.freestyle_color_r;
        k.freestyle_line[1] = s.freestyle_color_g;
        k.freestyle_line[2] = s.freestyle_color_b;
        k.freestyle_line[3] = scale * (s.freestyle_thickness > 0.0f ? std::clamp(s.freestyle_thickness, 0.0f, 12.0f)
                                                                    : 1.5f);
    }
    if (in.display_mode == uint32_t(wire::Display_Mode::Weights)) {
        // All bits set stands for no bone and is passed as -1, since the block holds floats.
        k.weights_view[0] = s.weight_bone == 0xFFFFFFFFu ? -1.0f : float(s.weight_bone);
        k.weights_view[1] = 1.0f;
    }
    return k;
}

}  // namespace tarnwick::render
