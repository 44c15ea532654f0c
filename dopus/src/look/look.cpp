#include "tarnwick/look/look.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/look/clamp.h"

namespace tarnwick::dopus {
namespace {

constexpr float two_pi = 6.2831855f;

// A value in [0, 1] packed into 16 bits: clamp(x, 0, 1) x 65535 + 0.5,
// truncated.
uint32_t packed16(float x) { return uint32_t(clamp_real(x, 0, 1) * 65535.0f + 0.5f); }
// A colour component packed into a byte.
uint32_t packed8(float c) { return uint32_t(clamp_real(c, 0, 1) * 255.0f + 0.5f); }

uint32_t with_bit(uint32_t word, int bit, bool on) { return on ? word | (1u << bit) : word & ~(1u << bit); }

// The accumulation blade count: none below 3, else the nearest whole number
// (halves away from zero) kept within 3..11.
uint32_t blade_count(float blades) {
    if (!(blades >= 3)) return 0;
    return uint32_t(std::lround(std::min(blades, 11.0f)));
}

}  // namespace

uint32_t with_antialiasing(uint32_t flags, int32_t rung) {
    // Bit 1 on for any rung but 0; bits 30-31 carry rungs 2 and 3.
    flags &= ~(2u | 0xC0000000u);
    if (rung != 0) flags |= 2u;
    if (rung == 2) flags |= 1u << 30;
    if (rung == 3) flags |= 2u << 30;
    return flags;
}

bool look_uses_accumulation(const LookSettings& look) { return look.accum.on && (look.accum.flags & 7) != 0; }

bool look_uses_volumetric(const LookSettings& look) {
    return look.volumetric.on && (look.volumetric.lights & 7) != 0;
}

uint32_t traced_off_mask(const LookSettings& look) {
    return (look.traced.ao_opt_in ? 0u : 1u) | (look.traced.key_shadow ? 0u : 2u) |
           (look.traced.specular ? 0u : 4u) | (look.traced.transmission ? 0u : 8u);
}

uint32_t traced_off_mask_for_stills(const LookSettings& look) {
    return look.traced.stills ? 0u : traced_off_mask(look);
}

void apply_look(wire::RenderSettings& rs, const LookSettings& look) {
    static const wire::RenderSettings defaults{};

    rs.flags = with_antialiasing(rs.flags, look.aa.rung);

    rs.bloom_intensity = clamp_real(look.bloom.strength, 0, 1);
    rs.bloom_threshold = clamp_real(look.bloom.threshold, 0, 4);
    rs.bloom_radius = clamp_real(look.bloom.size, 0.25f, 4);
    rs.flags = with_bit(rs.flags, 29, !look.bloom.sky);

    rs.ao_intensity = clamp_real(look.ao.strength, 0, 2);
    rs.ao_radius = clamp_real(look.ao.radius, 0.02f, 1);
    rs.raster_effects = traced_off_mask(look);

    rs.env_intensity = clamp_real(look.env.intensity, 0.05f, 2);
    rs.flags = with_bit(rs.flags, 4, !look.env.lighting);
    rs.flags = with_bit(rs.flags, 11, look.dof.on);

    rs.dof_focus_bias = clamp_real(look.dof.focus, -1.5f, 1.5f);
    rs.dof_focus_range = clamp_real(look.dof.range, 0.05f, 2);
    rs.dof_strength = clamp_real(look.dof.strength, 0.005f, 0.03f);
    rs.dof_bokeh_rotation = clamp_real(look.dof.rotation, 0, 2.0943952f);
    rs.flags = (rs.flags & ~(7u << 13)) | (uint32_t(look.dof.blades) & 7u) << 13;

    const uint32_t line_kinds =
        (look.line.silhouette ? 2u : 0u) | (look.line.crease ? 4u : 0u) | (look.line.border ? 8u : 0u);
    rs.freestyle_flags = line_kinds == 0 ? 0u : line_kinds | (uint32_t(look.line.style) & 3u) << 4 | 1u;
    rs.freestyle_thickness = clamp_real(look.line.thickness, 1, 12);
    rs.freestyle_opacity = clamp_real(look.line.opacity, 0.05f, 1);
    rs.freestyle_color_r = clamp_real(look.line.ink[0], 0, 1);
    rs.freestyle_color_g = clamp_real(look.line.ink[1], 0, 1);
    rs.freestyle_color_b = clamp_real(look.line.ink[2], 0, 1);
    rs.freestyle_crease_angle = clamp_real(look.line.angle, 5, 90);

    rs.wireframe_width = clamp_real(look.wire.width, 1, 12);
    rs.overhang_threshold_deg = finite_or(look.overhang.angle, defaults.overhang_threshold_deg);
    rs.flags = with_bit(rs.flags, 7, look.floor.grid);
    rs.ground_flags = with_bit(rs.ground_flags, 0, look.floor.keep_under);

    // Cartoon: the strengths are 0 unless the cartoon look is on; the shape
    // of the look is always copied.
    const LookSettings::Cartoon& c = look.cartoon;
    const float bands = clamp_real(c.bands, 0, 8);
    const float posterize = clamp_real(c.posterize, 0, 16);
    rs.cartoon_bands = c.on && bands >= 2 ? bands : 0;
    rs.cartoon_rim_strength = c.on ? clamp_real(c.rim, 0, 4) : 0;
    rs.cartoon_halftone_strength = c.on ? clamp_real(c.halftone, 0, 1) : 0;
    rs.cartoon_posterize_levels = c.on && posterize >= 2 ? posterize : 0;
    rs.cartoon_flatten = c.on ? clamp_real(c.flatten, 0, 1) : 0;
    rs.cartoon_band_softness = clamp_real(c.softness, 0, 1);
    rs.cartoon_rim_width = clamp_real(c.rim_width, 0.05f, 1);
    rs.cartoon_halftone_scale = clamp_real(c.halftone_scale, 3, 40);
    rs.cartoon_halftone_angle = clamp_real(c.halftone_angle, 0, 90);
    rs.cartoon_rim_color_r = clamp_real(c.rim_color[0], 0, 1);
    rs.cartoon_rim_color_g = clamp_real(c.rim_color[1], 0, 1);
    rs.cartoon_rim_color_b = clamp_real(c.rim_color[2], 0, 1);
    rs.cartoon_flags = uint32_t(c.halftone_shape) & 3u;

    const LookSettings::Accum& a = look.accum;
    rs.accum_flags = look_uses_accumulation(look) ? uint32_t(a.flags) & 7u : 0u;
    rs.accum_aperture = clamp_real(a.aperture, 0, 0.25f);
    rs.accum_focus_distance = clamp_real(a.focus, 0.05f, 4);
    rs.accum_blades = blade_count(a.blades);
    rs.accum_blade_rotation = clamp_real(a.blade_rotation, 0, two_pi);
    rs.accum_shutter = clamp_real(a.shutter, 0, 360);

    const LookSettings::Volumetric& v = look.volumetric;
    rs.volumetric_flags = (look_uses_volumetric(look) ? uint32_t(v.lights) & 7u : 0u) |
                          (uint32_t(std::min(v.quality, int32_t(3))) & 3u) << 8 | (v.bloom ? 8u : 0u);
    rs.volumetric_color = packed8(v.color[0]) << 16 | packed8(v.color[1]) << 8 | packed8(v.color[2]);
    rs.volumetric_medium = packed16((v.height - 0.1f) / 7.9f) << 16 | packed16((v.density - 0.005f) / 1.995f);
    rs.volumetric_scatter = packed16(v.intensity * 0.125f) << 16 | packed16((v.anisotropy + 0.9f) / 1.8f);

    const LookSettings::Volume& m = look.volume;
    rs.volume_density = clamp_real(m.density, 0, 16);
    for (int i = 0; i < 3; ++i) rs.volume_albedo[i] = clamp_real(m.colour[i], 0, 1);
    rs.volume_droplet_um = clamp_real(m.droplet_um, 5, 50);
    rs.volume_sky = clamp_real(m.sky, 0, 16);
    rs.volume_glow = clamp_real(m.glow, 0, 16);
    rs.volume_flags = (m.inner_glow ? 2u : 0u) | (m.own_colour ? 1u : 0u);

    // Backdrop: a source the renderer does not know falls back to the
    // first, as the look card does.
    const LookSettings::Backdrop& b = look.backdrop;
    rs.backdrop_source = b.source >= 0 && b.source < 4 ? uint32_t(b.source) : 0u;
    rs.backdrop_blend = clamp_real(b.blend, 0.05f, 1);
    rs.backdrop_exposure_ev = clamp_real(b.ev, -5, 5);
    rs.backdrop_blur = clamp_real(b.blur, 0, 1);
    rs.backdrop_image_id = b.image > 0 ? uint32_t(b.image) : 0u;
    const float colour[3] = {clamp_real(b.color[0], 0, 4095), clamp_real(b.color[1], 0, 4095),
                             clamp_real(b.color[2], 0, 4095)};
    const float keep = 1 - clamp_real(b.fall, 0, 0.9f);
    rs.background_r = colour[0];
    rs.background_g = colour[1];
    rs.background_b = colour[2];
    rs.backdrop_color2_r = colour[0] * keep;
    rs.backdrop_color2_g = colour[1] * keep;
    rs.backdrop_color2_b = colour[2] * keep;
}

}  // namespace tarnwick::dopus
