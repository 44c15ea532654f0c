/*
 * Translates the look settings into the render settings handed to the renderer. apply_look does it
 * in one pass: numbers are mostly fetched by name from the field table and held to the range found
 * there, while switches and small choices are packed into flag words. rs.flags and rs.ground_flags
 * are changed bit by bit, so bits that this code does not own keep their values; other flag words
 * are rebuilt whole. The small functions before it work out single words or answer whether an
 * effect has anything to do.
 */
#include "tarnwick/look/look.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/look/clamp.h"
#include "tarnwick/look/look_fields.h"

namespace tarnwick::dopus {
namespace {

// The field's value, or one component of a colour, held to the field's
// range.
float ranged(const LookSettings& look, std::string_view name) {
    // The name must match a row of the field table exactly, since look_field aborts the program on
    // an unknown one.
    const LookField& f = look_field(name);
    return clamp_real(f.real(look), f.lo, f.hi);
}
float ranged(const LookSettings& look, std::string_view name, int component) {
    const LookField& f = look_field(name);
    return clamp_real(f.colour(look)[component], f.lo, f.hi);
}

uint32_t with_bit(uint32_t word, int bit, bool on) { return on ? word | (1u << bit) : word & ~(1u << bit); }

// The accumulation blade count: none below 3, else the nearest whole number
// (halves away from zero) kept within 3..11.
uint32_t blade_count(float blades) {
    // Written as a negated comparison so that NaN also gives 0. Taking the minimum before rounding
    // keeps huge values away from lround: 2.9 gives 0, 3.5 gives 4 and 40 gives 11.
    if (!(blades >= 3)) return 0;
    return uint32_t(std::lround(std::min(blades, 11.0f)));
}

}  // namespace

// The three bits are cleared first, so an earlier rung leaves nothing behind. On a zero word, rung
// 1 gives 0x2, rung 2 gives 0x40000002 and rung 3 gives 0x80000002; a rung outside 0 to 3 sets bit
// 1 alone, as rung 1 does.
uint32_t with_antialiasing(uint32_t flags, int32_t rung) {
    // Bit 1 on for any rung but 0; bits 30-31 carry rungs 2 and 3.
    flags &= ~(2u | 0xC0000000u);
    if (rung != 0) flags |= 2u;
    if (rung == 2) flags |= 1u << 30;
    if (rung == 3) flags |= 2u << 30;
    return flags;
}

// The switch alone is not enough: one of the three low effect bits must be set too, so flags of 8
// count as no effect.
bool look_uses_accumulation(const LookSettings& look) { return look.accum.on && (look.accum.flags & 7) != 0; }

bool look_uses_volumetric(const LookSettings& look) {
    return look.volumetric.on && (look.volumetric.lights & 7) != 0;
}

// A set bit turns an effect off, so the switches are inverted. With only ao_opt_in and specular
// on, the mask is 2 + 8 = 10.
uint32_t traced_off_mask(const LookSettings& look) {
    return (look.traced.ao_opt_in ? 0u : 1u) | (look.traced.key_shadow ? 0u : 2u) |
           (look.traced.specular ? 0u : 4u) | (look.traced.transmission ? 0u : 8u);
}

// When stills are traced the mask is 0, which turns none of the four effects off, whatever their
// own switches say.
uint32_t traced_off_mask_for_stills(const LookSettings& look) {
    return look.traced.stills ? 0u : traced_off_mask(look);
}

void apply_look(wire::RenderSettings& rs, const LookSettings& look) {
    static const wire::RenderSettings defaults{};

    rs.flags = with_antialiasing(rs.flags, look.aa.rung);

    rs.bloom_intensity = ranged(look, "bloom.strength");
    rs.bloom_threshold = ranged(look, "bloom.threshold");
    rs.bloom_radius = ranged(look, "bloom.size");
    // Bit 29 has the opposite sense to the setting: it is set when the sky is left out of bloom.
    // Bit 4 below is inverted in the same way for environment lighting.
    rs.flags = with_bit(rs.flags, 29, !look.bloom.sky);

    rs.ao_intensity = ranged(look, "ao.strength");
    rs.ao_radius = ranged(look, "ao.radius");
    rs.raster_effects = traced_off_mask(look);

    rs.env_intensity = ranged(look, "env.intensity");
    rs.flags = with_bit(rs.flags, 4, !look.env.lighting);
    rs.flags = with_bit(rs.flags, 11, look.dof.on);

    rs.dof_focus_bias = ranged(look, "dof.focus");
    rs.dof_focus_range = ranged(look, "dof.range");
    rs.dof_strength = ranged(look, "dof.strength");
    rs.dof_bokeh_rotation = ranged(look, "dof.rotation");
    // Bits 13 to 15 hold the blade choice and are cleared first, or the old and new values would
    // be merged. A choice of 6 is stored as 0xC000.
    rs.flags = (rs.flags & ~(7u << 13)) | (uint32_t(look.dof.blades) & 7u) << 13;

    const uint32_t line_kinds =
        (look.line.silhouette ? 2u : 0u) | (look.line.crease ? 4u : 0u) | (look.line.border ? 8u : 0u);
    // Bit 0 says that lines are drawn at all, bits 1 to 3 give the kinds and bits 4 and 5 the
    // style. Silhouette and crease with style 1 give 2 + 4 + 16 + 1 = 23; with no kind chosen the
    // whole word is 0 and the style is dropped.
    rs.freestyle_flags = line_kinds == 0 ? 0u : line_kinds | (uint32_t(look.line.style) & 3u) << 4 | 1u;
    rs.freestyle_thickness = ranged(look, "line.thickness");
    rs.freestyle_opacity = ranged(look, "line.opacity");
    rs.freestyle_color_r = ranged(look, "line.ink", 0);
    rs.freestyle_color_g = ranged(look, "line.ink", 1);
    rs.freestyle_color_b = ranged(look, "line.ink", 2);
    rs.freestyle_crease_angle = ranged(look, "line.angle");

    rs.wireframe_width = ranged(look, "wire.width");
    // This field's range in the table is infinite at both ends, so holding it there would bound
    // nothing; finite_or is given the wire default instead.
    rs.overhang_threshold_deg = finite_or(look.overhang.angle, defaults.overhang_threshold_deg);
    rs.flags = with_bit(rs.flags, 7, look.floor.grid);
    rs.ground_flags = with_bit(rs.ground_flags, 0, look.floor.keep_under);

    // Cartoon: the strengths are 0 unless the cartoon look is on; the shape
    // of the look is always copied.
    const LookSettings::Cartoon& c = look.cartoon;
    const float bands = ranged(look, "cartoon.bands");
    const float posterize = ranged(look, "cartoon.posterize");
    // Fewer than two bands is sent as 0: a setting of 1.5 gives 0, and 2 is passed on. Posterize
    // levels follow the same rule.
    rs.cartoon_bands = c.on && bands >= 2 ? bands : 0;
    rs.cartoon_rim_strength = c.on ? ranged(look, "cartoon.rim") : 0;
    rs.cartoon_halftone_strength = c.on ? ranged(look, "cartoon.halftone") : 0;
    rs.cartoon_posterize_levels = c.on && posterize >= 2 ? posterize : 0;
    rs.cartoon_flatten = c.on ? ranged(look, "cartoon.flatten") : 0;
    rs.cartoon_band_softness = ranged(look, "cartoon.softness");
    rs.cartoon_rim_width = ranged(look, "cartoon.rim_width");
    rs.cartoon_halftone_scale = ranged(look, "cartoon.halftone_scale");
    rs.cartoon_halftone_angle = ranged(look, "cartoon.halftone_angle");
    rs.cartoon_rim_color_r = ranged(look, "cartoon.rim_color", 0);
    rs.cartoon_rim_color_g = ranged(look, "cartoon.rim_color", 1);
    rs.cartoon_rim_color_b = ranged(look, "cartoon.rim_color", 2);
    rs.cartoon_flags = uint32_t(c.halftone_shape) & 3u;

    const LookSettings::Accum& a = look.accum;
    rs.accum_flags = look_uses_accumulation(look) ? uint32_t(a.flags) & 7u : 0u;
    rs.accum_aperture = ranged(look, "accum.aperture");
    rs.accum_focus_distance = ranged(look, "accum.focus");
    // Takes the raw value, because blade_count applies its own limits.
    rs.accum_blades = blade_count(a.blades);
    rs.accum_blade_rotation = ranged(look, "accum.blade_rotation");
    rs.accum_shutter = ranged(look, "accum.shutter");

    const LookSettings::Volumetric& v = look.volumetric;
    // Lights fill bits 0 to 2, bloom is bit 3 and quality fills bits 8 and 9. Quality is capped
    // before the mask, so 6 becomes 3 rather than wrapping to 2. Lights 5, quality 2 and bloom on
    // give 5 + 512 + 8 = 525. Quality and bloom are sent even when the lights part is 0.
    rs.volumetric_flags = (look_uses_volumetric(look) ? uint32_t(v.lights) & 7u : 0u) |
                          (uint32_t(std::min(v.quality, int32_t(3))) & 3u) << 8 | (v.bloom ? 8u : 0u);
    rs.volumetric_color = wire::pack_volumetric_color(v.color[0], v.color[1], v.color[2]);
    rs.volumetric_medium = wire::pack_volumetric_medium(v.density, v.height);
    rs.volumetric_scatter = wire::pack_volumetric_scatter(v.anisotropy, v.intensity);

    const LookSettings::Volume& m = look.volume;
    rs.volume_density = ranged(look, "volume.density");
    for (int i = 0; i < 3; ++i) rs.volume_albedo[i] = ranged(look, "volume.colour", i);
    rs.volume_droplet_um = ranged(look, "volume.droplet_um");
    rs.volume_sky = ranged(look, "volume.sky");
    rs.volume_glow = ranged(look, "volume.glow");
    rs.volume_flags = (m.inner_glow ? 2u : 0u) | (m.own_colour ? 1u : 0u);

    // Backdrop: a source the renderer does not know falls back to the
    // first, as the look card does.
    const LookSettings::Backdrop& b = look.backdrop;
    rs.backdrop_source = b.source >= 0 && b.source < 4 ? uint32_t(b.source) : 0u;
    rs.backdrop_blend = ranged(look, "backdrop.blend");
    rs.backdrop_exposure_ev = ranged(look, "backdrop.ev");
    rs.backdrop_blur = ranged(look, "backdrop.blur");
    rs.backdrop_image_id = b.image > 0 ? uint32_t(b.image) : 0u;
    const float colour[3] = {ranged(look, "backdrop.color", 0), ranged(look, "backdrop.color", 1),
                             ranged(look, "backdrop.color", 2)};
    // The second backdrop colour is the first one darkened by the fall: a fall of 0.25 keeps 0.75,
    // so a component of 0.8 becomes 0.6. The table stops the fall at 0.9, which leaves about a
    // tenth of the colour.
    const float keep = 1 - ranged(look, "backdrop.fall");
    rs.background_r = colour[0];
    rs.background_g = colour[1];
    rs.background_b = colour[2];
    rs.backdrop_color2_r = colour[0] * keep;
    rs.backdrop_color2_g = colour[1] * keep;
    rs.backdrop_color2_b = colour[2] * keep;
}

}  // namespace tarnwick::dopus
