// The look block (bloom, occlusion, depth of field, lines, cartoon, pixel,
// accumulation, volumetric light, volume, floor, backdrop, antialiasing and
// texture limits) that the viewer settings and a scene's state carry. Its
// defaults are read out of the default render settings, so a new look is what
// the renderer does by default; only values the render settings do not carry
// are fixed here.
#pragma once

#include <cstdint>

#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {

struct LookSettings {
    struct Bloom {
        float strength, threshold, size;
        bool sky;
        bool operator==(const Bloom&) const = default;
    } bloom;
    struct Ao {
        float strength, radius;
        bool operator==(const Ao&) const = default;
    } ao;
    struct Gi {
        bool on;
        bool operator==(const Gi&) const = default;
    } gi;
    struct Traced {
        bool ao_opt_in, key_shadow, specular, transmission, stills;
        bool operator==(const Traced&) const = default;
    } traced;
    struct Env {
        float intensity;
        bool lighting;
        bool operator==(const Env&) const = default;
    } env;
    struct Dof {
        bool on;
        float focus, range, strength;
        int32_t blades;
        float rotation;
        bool operator==(const Dof&) const = default;
    } dof;
    struct Line {
        bool silhouette, crease, border;
        float thickness;
        float ink[3];
        float opacity, angle;
        int32_t style;
        bool operator==(const Line&) const = default;
    } line;
    struct Cartoon {
        bool on;
        float bands, softness, rim;
        float rim_color[3];
        float rim_width, halftone, halftone_scale, halftone_angle;
        int32_t halftone_shape;
        float posterize, flatten;
        bool operator==(const Cartoon&) const = default;
    } cartoon;
    struct Pixel {
        bool on;
        float height;
        int32_t palette;
        float colours;
        bool dither, outline;
        bool operator==(const Pixel&) const = default;
    } pixel;
    struct Accum {
        bool on;
        int32_t flags;
        float aperture, focus, blades, blade_rotation, shutter;
        bool operator==(const Accum&) const = default;
    } accum;
    struct Volumetric {
        bool on;
        int32_t lights, quality;
        bool bloom;
        float density, height, anisotropy, intensity;
        float color[3];
        bool operator==(const Volumetric&) const = default;
    } volumetric;
    struct Volume {
        float density;
        bool own_colour;
        float colour[3];
        float droplet_um, sky, glow;
        bool inner_glow;
        bool operator==(const Volume&) const = default;
    } volume;
    struct Floor {
        bool grid, keep_under;
        bool operator==(const Floor&) const = default;
    } floor;
    struct Wire {
        float width;
        bool operator==(const Wire&) const = default;
    } wire;
    struct Overhang {
        float angle;
        bool operator==(const Overhang&) const = default;
    } overhang;
    struct Backdrop {
        int32_t source;
        float blend, ev, blur;
        float color[3];
        float fall;
        int32_t image;
        bool operator==(const Backdrop&) const = default;
    } backdrop;
    struct Aa {
        int32_t rung;
        bool operator==(const Aa&) const = default;
    } aa;
    struct Texture {
        int32_t max, min, budget;
        bool operator==(const Texture&) const = default;
    } texture;
    bool operator==(const LookSettings&) const = default;
};

// The defaults, from the default RenderSettings where it carries the value.
inline LookSettings default_look_settings() {
    const wire::RenderSettings rs{};
    const auto bits = [](uint32_t word, int from, int to) {
        return int32_t((word >> from) & ((1u << (to - from + 1)) - 1));
    };
    const auto low = [](uint32_t word) { return float(word & 0xFFFF) / 65535.0f; };
    const auto high = [](uint32_t word) { return float(word >> 16) / 65535.0f; };
    LookSettings l{};
    l.bloom = {rs.bloom_intensity, rs.bloom_threshold, rs.bloom_radius, !(rs.flags >> 29 & 1)};
    l.ao = {rs.ao_intensity, rs.ao_radius};
    l.gi = {false};
    l.traced = {false, false, false, false, false};
    l.env = {rs.env_intensity, !(rs.flags >> 4 & 1)};
    l.dof = {bool(rs.flags >> 11 & 1), rs.dof_focus_bias, rs.dof_focus_range, rs.dof_strength,
             bits(rs.flags, 13, 15), rs.dof_bokeh_rotation};
    l.line = {false, false, false, rs.freestyle_thickness,
              {rs.freestyle_color_r, rs.freestyle_color_g, rs.freestyle_color_b}, rs.freestyle_opacity,
              rs.freestyle_crease_angle, bits(rs.freestyle_flags, 4, 5)};
    l.cartoon = {false, 0, rs.cartoon_band_softness, 0,
                 {rs.cartoon_rim_color_r, rs.cartoon_rim_color_g, rs.cartoon_rim_color_b}, rs.cartoon_rim_width, 0,
                 rs.cartoon_halftone_scale, rs.cartoon_halftone_angle, bits(rs.cartoon_flags, 0, 1), 0,
                 rs.cartoon_flatten};
    l.pixel = {false, 96, 0, 16, false, true};
    l.accum = {false, 0, rs.accum_aperture, 1, float(rs.accum_blades), rs.accum_blade_rotation, rs.accum_shutter};
    l.volumetric = {false,
                    bits(rs.volumetric_flags, 0, 2),
                    bits(rs.volumetric_flags, 8, 9),
                    bool(rs.volumetric_flags >> 3 & 1),
                    low(rs.volumetric_medium) * 1.995f + 0.005f,
                    high(rs.volumetric_medium) * 7.9f + 0.1f,
                    low(rs.volumetric_scatter) * 1.8f - 0.9f,
                    high(rs.volumetric_scatter) * 8.0f,
                    {float(rs.volumetric_color >> 16 & 0xFF) / 255.0f, float(rs.volumetric_color >> 8 & 0xFF) / 255.0f,
                     float(rs.volumetric_color & 0xFF) / 255.0f}};
    l.volume = {rs.volume_density,
                bool(rs.volume_flags & 1),
                {rs.volume_albedo[0], rs.volume_albedo[1], rs.volume_albedo[2]},
                rs.volume_droplet_um,
                rs.volume_sky,
                rs.volume_glow,
                bool(rs.volume_flags >> 1 & 1)};
    l.floor = {bool(rs.flags >> 7 & 1), bool(rs.ground_flags & 1)};
    l.wire = {rs.wireframe_width};
    l.overhang = {rs.overhang_threshold_deg};
    l.backdrop = {int32_t(rs.backdrop_source), rs.backdrop_blend, rs.backdrop_exposure_ev, rs.backdrop_blur,
                  {rs.background_r, rs.background_g, rs.background_b}, 0, int32_t(rs.backdrop_image_id)};
    l.aa = {1};
    l.texture = {0, 0, 0};
    return l;
}

// True when bands >= 2, rim > 0, halftone > 0, posterize >= 2 or flatten > 0.
inline bool look_uses_cartoon(const LookSettings& look) {
    const LookSettings::Cartoon& c = look.cartoon;
    return c.bands >= 2 || c.rim > 0 || c.halftone > 0 || c.posterize >= 2 || c.flatten > 0;
}

}  // namespace tarnwick::dopus
