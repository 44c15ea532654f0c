// The look block's behaviour: its defaults agree with the renderer's, the
// effect tests, and writing a look into the render settings with every
// value kept inside its range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tarnwick/look/look.h"

using namespace tarnwick::dopus;
using tarnwick::wire::RenderSettings;

namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

// Starts from fresh default settings on each call. Tests that check what happens to bits already
// set build their own RenderSettings instead.
RenderSettings applied(const LookSettings& look) {
    RenderSettings rs;
    apply_look(rs, look);
    return rs;
}

TEST(Look, DefaultsCarryTheRenderersDefaultsWithEveryEffectOff) {
    const LookSettings look = default_look_settings();
    EXPECT_TRUE(look.bloom.sky);
    EXPECT_TRUE(look.env.lighting);
    EXPECT_TRUE(look.floor.grid);
    EXPECT_FALSE(look.gi.on || look.dof.on || look.cartoon.on || look.pixel.on || look.accum.on ||
                 look.volumetric.on);
    EXPECT_FALSE(look.line.silhouette || look.line.crease || look.line.border);
    EXPECT_FALSE(look_uses_cartoon(look) || look_uses_accumulation(look) || look_uses_volumetric(look));
    EXPECT_NEAR(look.volumetric.density, 0.15f, 1e-4f);
    EXPECT_NEAR(look.volumetric.height, 1.5f, 1e-4f);
    EXPECT_NEAR(look.volumetric.anisotropy, 0.6f, 1e-4f);
    EXPECT_NEAR(look.volumetric.intensity, 1.0f, 1e-4f);
    // One bit for each of four traced effects, and a set bit means off: 1 + 2 + 4 + 8 = 15 turns
    // them all off.
    EXPECT_EQ(traced_off_mask(look), 15u);
    EXPECT_EQ(traced_off_mask_for_stills(look), 15u);
}

TEST(Look, DefaultLookLeavesTheDefaultSettingsAsTheyAre) {
    // Everything the default look writes equals the default settings, except
    // the values the look decides itself: traced effects off, its own focus
    // distance, and no volumetric lights while volumetric light is off.
    const RenderSettings defaults;
    RenderSettings rs = applied(default_look_settings());
    EXPECT_EQ(rs.volumetric_medium, defaults.volumetric_medium);
    EXPECT_EQ(rs.volumetric_scatter, defaults.volumetric_scatter);
    EXPECT_EQ(rs.raster_effects, 15u);
    EXPECT_EQ(rs.accum_focus_distance, 1.0f);
    // Quality sits in bits 8 and 9, so 0x100 is quality 1 with the light bits and the bloom bit
    // clear.
    EXPECT_EQ(rs.volumetric_flags, 0x100u);
    // The three fields known to differ are set back to their defaults, so that the byte comparison
    // below can cover the whole struct without exceptions.
    rs.raster_effects = defaults.raster_effects;
    rs.accum_focus_distance = defaults.accum_focus_distance;
    rs.volumetric_flags = defaults.volumetric_flags;
    const auto* a = reinterpret_cast<const unsigned char*>(&rs);
    const auto* b = reinterpret_cast<const unsigned char*>(&defaults);
    // Compares four bytes at a time, so a failure prints the offset of the field that differs. A
    // field added to the settings later is covered without touching this test.
    for (size_t i = 0; i < sizeof rs; i += 4) EXPECT_EQ(std::memcmp(a + i, b + i, 4), 0) << "settings byte " << i;
}

TEST(Look, EffectTestsAndTracedMasks) {
    LookSettings look = default_look_settings();
    // Bit 8 alone selects nothing to accumulate, so the switch being on is not enough. With 9 the
    // added bit 1 makes the effect count as used.
    look.accum.flags = 8;
    look.accum.on = true;
    EXPECT_FALSE(look_uses_accumulation(look));
    look.accum.flags = 9;
    EXPECT_TRUE(look_uses_accumulation(look));
    look.volumetric.on = true;
    // Only the low three bits name lights. 8 lies outside them, so volumetric light stays unused
    // even though it is on.
    look.volumetric.lights = 8;
    EXPECT_FALSE(look_uses_volumetric(look));
    look.volumetric.lights = 1;
    EXPECT_TRUE(look_uses_volumetric(look));
    look.traced.ao_opt_in = true;
    look.traced.transmission = true;
    // The two opted-in effects clear bits 1 and 8 from 15, which leaves 6.
    EXPECT_EQ(traced_off_mask(look), 2u | 4u);
    look.traced.stills = true;
    // The stills switch clears the whole mask for stills only; the mask for the live view keeps
    // its 6.
    EXPECT_EQ(traced_off_mask_for_stills(look), 0u);
    EXPECT_EQ(traced_off_mask(look), 6u);
}

TEST(Look, AntiAliasingRungs) {
    // Bit 2 is the anti-aliasing flag and the top two bits hold the sample code. Rungs 2 and 3 add
    // codes 1 and 2, the ones samples_code gives for 2 and 4 samples. Rungs outside 0 to 3 act
    // like rung 1 and are not moved to the nearest end.
    const std::pair<int32_t, uint32_t> cases[] = {{0, 0}, {1, 2}, {2, 2 | 1u << 30}, {3, 2 | 2u << 30}, {4, 2}, {-1, 2}};
    for (const auto& [rung, bits] : cases) {
        LookSettings look = default_look_settings();
        look.aa.rung = rung;
        RenderSettings rs;
        // Both top bits are set beforehand. Were the new code merely OR-ed in, rung 0 would keep 3
        // << 30 and fail.
        rs.flags |= 3u << 30;
        apply_look(rs, look);
        EXPECT_EQ(rs.flags & (2u | 3u << 30), bits) << rung;
    }
}

TEST(Look, AccumulationBladesFocusAndLimits) {
    // Counts round to the nearest whole number, so 3.5 gives 4, and they stop at 11. The lower
    // limit is tested before rounding: 2.9 gives 0 and not 3. NaN gives 0 as well.
    const std::pair<float, uint32_t> blades[] = {{2.9f, 0}, {3.4f, 3}, {3.5f, 4}, {7.5f, 8}, {30, 11},
                                                 {-4, 0},   {nan_value, 0}, {inf_value, 11}};
    for (const auto& [value, count] : blades) {
        LookSettings look = default_look_settings();
        look.accum.blades = value;
        EXPECT_EQ(applied(look).accum_blades, count) << value;
    }
    LookSettings look = default_look_settings();
    look.accum.focus = 0;
    look.accum.aperture = 1;
    look.accum.shutter = nan_value;
    look.accum.blade_rotation = -inf_value;
    const RenderSettings rs = applied(look);
    // Focus never reaches zero: 0 is raised to 0.05. The aperture is cut from 1 to 0.25. These
    // fields are written even while accumulation is off.
    EXPECT_EQ(rs.accum_focus_distance, 0.05f);
    EXPECT_EQ(rs.accum_aperture, 0.25f);
    EXPECT_EQ(rs.accum_shutter, 0.0f);
    EXPECT_EQ(rs.accum_blade_rotation, 0.0f);
    EXPECT_EQ(rs.accum_flags, 0u);  // accumulation off
}

TEST(Look, CartoonStrengthsNeedTheCartoonSwitch) {
    LookSettings look = default_look_settings();
    look.cartoon.bands = 4;
    look.cartoon.rim = 2;
    look.cartoon.halftone = 0.5f;
    look.cartoon.posterize = 6;
    look.cartoon.flatten = 0.5f;
    look.cartoon.halftone_shape = 6;
    // With the switch off, the strengths are written as zero whatever the look holds, which is how
    // the effect is turned off in the settings. The halftone shape is still written, so the flags
    // are not zero.
    RenderSettings off = applied(look);
    EXPECT_EQ(off.cartoon_bands, 0.0f);
    EXPECT_EQ(off.cartoon_rim_strength, 0.0f);
    EXPECT_EQ(off.cartoon_halftone_strength, 0.0f);
    EXPECT_EQ(off.cartoon_posterize_levels, 0.0f);
    EXPECT_EQ(off.cartoon_flatten, 0.0f);
    EXPECT_EQ(off.cartoon_flags, 2u);
    look.cartoon.on = true;
    const RenderSettings on = applied(look);
    EXPECT_EQ(on.cartoon_bands, 4.0f);
    EXPECT_EQ(on.cartoon_rim_strength, 2.0f);
    EXPECT_EQ(on.cartoon_posterize_levels, 6.0f);
    // Too few bands turn banding off: 1.5 becomes 0 and is not raised to the smallest usable
    // count. NaN levels end at 0 too.
    look.cartoon.bands = 1.5f;
    look.cartoon.posterize = nan_value;
    const RenderSettings low = applied(look);
    EXPECT_EQ(low.cartoon_bands, 0.0f);
    EXPECT_EQ(low.cartoon_posterize_levels, 0.0f);
}

TEST(Look, LinesVolumetricVolumeAndBackdropWordsAreBuiltFromTheLook) {
    LookSettings look = default_look_settings();
    look.line.crease = true;
    look.line.style = 6;  // only the low two bits
    look.volumetric.on = true;
    look.volumetric.lights = 0xF;
    look.volumetric.quality = 9;
    look.volumetric.bloom = true;
    look.volumetric.color[0] = 2;
    look.volumetric.color[1] = 0.5f;
    look.volumetric.color[2] = nan_value;
    look.volume.own_colour = true;
    look.volume.inner_glow = false;
    look.volume.droplet_um = 1;
    look.backdrop.color[0] = 1;
    look.backdrop.color[1] = nan_value;
    look.backdrop.color[2] = 5000;
    look.backdrop.fall = 0.5f;
    look.backdrop.source = 7;
    look.backdrop.image = -3;
    look.floor.keep_under = true;
    RenderSettings rs;
    // Cleared so that the 1 expected at the end must have been written by apply_look and cannot be
    // a default left standing.
    rs.ground_flags = 0;
    apply_look(rs, look);
    // 4 is the crease bit, style 6 & 3 = 2 goes into bits 4 and 5, and bit 1 is set along with the
    // line kind.
    EXPECT_EQ(rs.freestyle_flags, 4u | 2u << 4 | 1u);
    // Lights 0xF keep their low three bits, 7, and bloom adds 8. Quality 9 is held to 3; masking
    // it would have given 9 & 3 = 1.
    EXPECT_EQ(rs.volumetric_flags, 7u | 3u << 8 | 8u);
    // Packed as red, green, blue from the high byte down. 2 is held to 1 and gives FF, 0.5 x 255 =
    // 127.5 rounds to 80 hex, and NaN gives 00.
    EXPECT_EQ(rs.volumetric_color, 0xFF8000u);
    EXPECT_EQ(rs.volume_flags, 1u);
    EXPECT_EQ(rs.volume_droplet_um, 5.0f);
    EXPECT_EQ(rs.background_r, 1.0f);
    EXPECT_EQ(rs.background_g, 0.0f);
    EXPECT_EQ(rs.background_b, 4095.0f);
    EXPECT_EQ(rs.backdrop_color2_r, 0.5f);
    // The second colour is made from the first after that has been limited: 4095 x 0.5 = 2047.5.
    // Using the raw 5000 would give 2500.
    EXPECT_EQ(rs.backdrop_color2_b, 4095.0f * 0.5f);
    // An unknown source falls back to 0 and a negative image id becomes 0; neither is moved to the
    // nearest known choice.
    EXPECT_EQ(rs.backdrop_source, 0u);
    EXPECT_EQ(rs.backdrop_image_id, 0u);
    EXPECT_EQ(rs.ground_flags, 1u);
    look.line.crease = false;
    // With no line kind left on, the whole word is zero, style bits included.
    EXPECT_EQ(applied(look).freestyle_flags, 0u);
}

TEST(Look, NonFiniteValuesNeverReachTheSettings) {
    // Every float of the look set to NaN, then to infinities: every float the
    // settings carry stays finite.
    for (float bad : {nan_value, inf_value, -inf_value}) {
        // A fresh look each round, so nothing carries over from the previous bad value. A float
        // added to the look has to be listed here, and its counterpart below, to be covered.
        LookSettings look = default_look_settings();
        for (float* f : {&look.bloom.strength, &look.bloom.threshold, &look.bloom.size, &look.ao.strength,
                         &look.ao.radius, &look.env.intensity, &look.dof.focus, &look.dof.range, &look.dof.strength,
                         &look.dof.rotation, &look.line.thickness, &look.line.ink[0], &look.line.ink[1],
                         &look.line.ink[2], &look.line.opacity, &look.line.angle, &look.cartoon.bands,
                         &look.cartoon.softness, &look.cartoon.rim, &look.cartoon.rim_color[0],
                         &look.cartoon.rim_color[1], &look.cartoon.rim_color[2], &look.cartoon.rim_width,
                         &look.cartoon.halftone, &look.cartoon.halftone_scale, &look.cartoon.halftone_angle,
                         &look.cartoon.posterize, &look.cartoon.flatten, &look.accum.aperture, &look.accum.focus,
                         &look.accum.blades, &look.accum.blade_rotation, &look.accum.shutter,
                         &look.volumetric.density, &look.volumetric.height, &look.volumetric.anisotropy,
                         &look.volumetric.intensity, &look.volumetric.color[0], &look.volume.density,
                         &look.volume.colour[0], &look.volume.droplet_um, &look.volume.sky, &look.volume.glow,
                         &look.wire.width, &look.overhang.angle, &look.backdrop.blend, &look.backdrop.ev,
                         &look.backdrop.blur, &look.backdrop.color[0], &look.backdrop.color[1],
                         &look.backdrop.color[2], &look.backdrop.fall})
            *f = bad;
        // Without this the cartoon strengths would be written as zero and pass without their
        // values being looked at.
        look.cartoon.on = true;
        const RenderSettings rs = applied(look);
        for (float f : {rs.bloom_intensity, rs.bloom_threshold, rs.bloom_radius, rs.ao_intensity, rs.ao_radius,
                        rs.env_intensity, rs.dof_focus_bias, rs.dof_focus_range, rs.dof_strength,
                        rs.dof_bokeh_rotation, rs.freestyle_thickness, rs.freestyle_opacity, rs.freestyle_color_r,
                        rs.freestyle_color_g, rs.freestyle_color_b, rs.freestyle_crease_angle, rs.wireframe_width,
                        rs.overhang_threshold_deg, rs.cartoon_bands, rs.cartoon_band_softness,
                        rs.cartoon_rim_strength, rs.cartoon_rim_width, rs.cartoon_halftone_strength,
                        rs.cartoon_halftone_scale, rs.cartoon_halftone_angle, rs.cartoon_posterize_levels,
                        rs.cartoon_rim_color_r, rs.cartoon_rim_color_g, rs.cartoon_rim_color_b, rs.cartoon_flatten,
                        rs.accum_aperture, rs.accum_focus_distance, rs.accum_blade_rotation, rs.accum_shutter,
                        rs.volume_density, rs.volume_albedo[0], rs.volume_droplet_um, rs.volume_sky, rs.volume_glow,
                        rs.backdrop_blend, rs.backdrop_exposure_ev, rs.backdrop_blur, rs.background_r,
                        rs.background_g, rs.background_b, rs.backdrop_color2_r, rs.backdrop_color2_g,
                        rs.backdrop_color2_b})
            EXPECT_TRUE(std::isfinite(f)) << bad;
        // This angle has no bound to fall to: NaN and both infinities all give the default angle.
        EXPECT_EQ(rs.overhang_threshold_deg, RenderSettings{}.overhang_threshold_deg);
    }
}

// Compared for exact equality: holding a value to its range must not round or rescale one that is
// already inside it.
TEST(Look, ValuesInsideTheirRangesPassUnchanged) {
    LookSettings look = default_look_settings();
    look.bloom.strength = 0.7f;
    look.dof.strength = 0.0123f;
    look.line.angle = 80;
    look.backdrop.ev = -4.5f;
    look.volume.sky = 15.5f;
    const RenderSettings rs = applied(look);
    EXPECT_EQ(rs.bloom_intensity, 0.7f);
    EXPECT_EQ(rs.dof_strength, 0.0123f);
    EXPECT_EQ(rs.freestyle_crease_angle, 80.0f);
    EXPECT_EQ(rs.backdrop_exposure_ev, -4.5f);
    EXPECT_EQ(rs.volume_sky, 15.5f);
}

}  // namespace

namespace {

TEST(Look, AnyLookGivesSettingsTheRendererAccepts) {
    // The ends of int32_t catch arithmetic or casts that overflow, -1 catches a sign bit spilling
    // into packed words, and 7 and 99 lie just past and far past small choice ranges.
    for (int32_t extreme : {std::numeric_limits<int32_t>::min(), -1, 7, 99, std::numeric_limits<int32_t>::max()}) {
        LookSettings look = default_look_settings();
        for (int32_t* v : {&look.dof.blades, &look.line.style, &look.cartoon.halftone_shape, &look.pixel.palette,
                           &look.accum.flags, &look.volumetric.lights, &look.volumetric.quality,
                           &look.backdrop.source, &look.backdrop.image, &look.aa.rung, &look.texture.max,
                           &look.texture.min, &look.texture.budget})
            *v = extreme;
        // These switches let the extreme values through to the settings; with an effect off, some
        // of them would be replaced by zero before the check sees them.
        look.line.border = look.volumetric.on = look.accum.on = look.cartoon.on = true;
        look.volume.own_colour = true;
        const RenderSettings rs = applied(look);
        const char* field = nullptr;
        // Runs the settings through the wire format's own check, so the ranges apply_look keeps
        // and the ranges accepted there cannot drift apart unnoticed. The message prints the field
        // name beside the extreme value.
        EXPECT_EQ(tarnwick::wire::check_settings(rs, &field, nullptr), tarnwick::wire::CheckResult::None)
            << extreme << " " << field;
    }
}

TEST(Look, SampleCountsFillTheTopTwoBitsAsTheirLogarithm) {
    // The code is the logarithm to base 2, rounded down and stopped at 3, the most two bits can
    // hold. 7 gives 2, while 64 would be 6 and gives 3. Zero samples share code 0 with one sample.
    const struct {
        uint32_t samples, code;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {7, 2}, {8, 3}, {64, 3}, {0xFFFFFFFFu, 3}};
    for (const auto& k : cases) EXPECT_EQ(samples_code(k.samples), k.code << 30) << k.samples << " samples";
}

}  // namespace
