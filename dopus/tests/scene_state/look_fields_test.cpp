// The look block's stored forms: a look with every field away from its
// default, written as viewer.ini text and as scene state lines, gives the
// lines below byte for byte and in this order, and reading those lines gives
// the look back. The texts were taken from the writers as they stood before
// the look's fields came into one table, so they hold the formats still.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick/look/look_settings.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/stores/store_text.h"
#include "tarnwick/stores/viewer_ini_text.h"

using namespace tarnwick::dopus;

namespace {

// Every field a value of its own, none the default; the reals are exact in
// six digits so that viewer.ini gives them back unchanged.
LookSettings odd_look() {
    LookSettings l = default_look_settings();
    l.bloom = {0.375f, 1.25f, 2.5f, false};
    l.ao = {1.5f, 0.125f};
    l.gi = {true};
    l.traced = {true, true, true, true, true};
    l.env = {1.75f, false};
    l.dof = {true, -0.625f, 1.125f, 0.0125f, 5, 0.75f};
    l.line = {true, true, true, 3.5f, {0.25f, 0.5f, 0.75f}, 0.625f, 42.5f, 2};
    l.cartoon = {true, 4.5f, 0.3125f, 2.25f, {0.125f, 0.375f, 0.875f}, 0.4375f, 0.5625f, 11.5f, 22.5f, 2, 7.5f,
                 0.6875f};
    l.pixel = {true, 128, 2, 24, true, false};
    l.accum = {true, 6, 0.0625f, 2.75f, 7, 1.5f, 90};
    l.volumetric = {true, 3, 2, true, 0.875f, 4.25f, -0.375f, 6.5f, {0.5f, 0.625f, 0.25f}};
    l.volume = {2.5f, true, {0.5f, 0.25f, 0.125f}, 12.5f, 1.75f, 3.25f, true};
    l.floor = {false, true};
    l.wire = {4.5f};
    l.overhang = {52.5f};
    l.backdrop = {2, 0.8125f, -2.5f, 0.4375f, {0.25f, 0.125f, 0.0625f}, 0.3125f, 4};
    l.aa = {3};
    l.texture = {2048, 512, 4096};
    return l;
}

// The look lines of viewer.ini, in written order.
constexpr const char* kIniLines = R"(
bloom = 0.375
bloom_threshold = 1.25
bloom_size = 2.5
bloom_sky = 0
ao = 1.5
ao_radius = 0.125
global_illumination = 1
traced_ao_opt_in = 1
traced_key_shadow = 1
traced_specular_occlusion = 1
traced_transmission = 1
trace_stills = 1
env_intensity = 1.75
env_lighting = 0
depth_of_field = 1
dof_focus = -0.625
dof_range = 1.125
dof_strength = 0.0125
dof_blades = 5
dof_rotation = 0.75
lines_silhouette = 1
lines_crease = 1
lines_background = 1
lines_thickness = 3.5
lines_ink_r = 0.25
lines_ink_g = 0.5
lines_ink_b = 0.75
lines_opacity = 0.625
lines_crease_angle = 42.5
lines_style = 2
cartoon_on = 1
cartoon_bands = 4.5
cartoon_band_softness = 0.3125
cartoon_rim = 2.25
cartoon_rim_width = 0.4375
cartoon_halftone = 0.5625
cartoon_halftone_size = 11.5
cartoon_halftone_angle = 22.5
cartoon_halftone_shape = 2
cartoon_posterise = 7.5
pixel_on = 1
pixel_height = 128
pixel_palette = 2
pixel_colours = 24
pixel_dither = 1
pixel_outline = 0
cartoon_rim_color_r = 0.125
cartoon_rim_color_g = 0.375
cartoon_rim_color_b = 0.875
cartoon_flatten = 0.6875
accum_on = 1
accum_effects = 6
accum_aperture = 0.0625
accum_focus = 2.75
accum_blades = 7
accum_blade_rotation = 1.5
accum_shutter = 90
volumetric_on = 1
volumetric_lights = 3
volumetric_quality = 2
volumetric_bloom = 1
volumetric_density = 0.875
volumetric_height = 4.25
volumetric_intensity = 6.5
volumetric_anisotropy = -0.375
volumetric_tint_r = 0.5
volumetric_tint_g = 0.625
volumetric_tint_b = 0.25
floor_grid = 0
floor_keep_under = 1
wireframe_width = 4.5
overhang_angle = 52.5
antialiasing = 3
texture_max_px = 2048
texture_min_px = 512
texture_budget_mib = 4096
backdrop_source = 2
backdrop_blend = 0.8125
backdrop_exposure = -2.5
backdrop_blur = 0.4375
backdrop_falloff = 0.3125
backdrop_r = 0.25
backdrop_g = 0.125
backdrop_b = 0.0625
backdrop_image = 4
)";

// The look lines of a scene state, in written order.
constexpr const char* kSceneLines = R"(
bloom.strength = 0.375
bloom.threshold = 1.25
bloom.size = 2.5
bloom.sky = 0
ao.strength = 1.5
ao.radius = 0.125
gi.on = 1
traced.ao_opt_in = 1
traced.key_shadow = 1
traced.specular = 1
traced.transmission = 1
traced.stills = 1
env.lighting = 0
env.intensity = 1.75
dof.on = 1
dof.focus = -0.625
dof.range = 1.125
dof.strength = 0.0125000002
dof.blades = 5
dof.rotation = 0.75
line.silhouette = 1
line.crease = 1
line.border = 1
line.thickness = 3.5
line.ink = 0.25 0.5 0.75
line.opacity = 0.625
line.angle = 42.5
line.style = 2
cartoon.on = 1
cartoon.bands = 4.5
cartoon.softness = 0.3125
cartoon.rim = 2.25
cartoon.rim_width = 0.4375
cartoon.halftone = 0.5625
cartoon.halftone_scale = 11.5
cartoon.halftone_angle = 22.5
cartoon.halftone_shape = 2
cartoon.rim_color = 0.125 0.375 0.875
cartoon.flatten = 0.6875
cartoon.posterize = 7.5
pixel.on = 1
pixel.height = 128
pixel.palette = 2
pixel.colours = 24
pixel.dither = 1
pixel.outline = 0
accum.on = 1
accum.flags = 6
accum.aperture = 0.0625
accum.focus = 2.75
accum.blades = 7
accum.blade_rotation = 1.5
accum.shutter = 90
volumetric.on = 1
volumetric.lights = 3
volumetric.quality = 2
volumetric.bloom = 1
volumetric.density = 0.875
volumetric.height = 4.25
volumetric.anisotropy = -0.375
volumetric.intensity = 6.5
volumetric.color = 0.5 0.625 0.25
volume.density = 2.5
volume.own_colour = 1
volume.colour = 0.5 0.25 0.125
volume.droplet_um = 12.5
volume.sky = 1.75
volume.glow = 3.25
volume.inner_glow = 1
backdrop.source = 2
backdrop.image = 4
backdrop.blend = 0.8125
backdrop.ev = -2.5
backdrop.blur = 0.4375
backdrop.fall = 0.3125
backdrop.color = 0.25 0.125 0.0625
wire.width = 4.5
overhang.angle = 52.5
aa.rung = 3
texture.max = 2048
texture.min = 512
texture.budget = 4096
floor.grid = 0
floor.keep_under = 1
)";

struct Line {
    std::string key, value;
    bool operator==(const Line&) const = default;
};

std::vector<Line> lines_of(std::string_view text) {
    std::vector<Line> out;
    for (const StoreLine& l : split_store_lines(text)) out.push_back({std::string(l.key), std::string(l.value)});
    return out;
}

// The written lines whose keys the fixture names, in the order written: keys
// of other records may come and go around them.
std::vector<Line> only_keys_of(const std::vector<Line>& written, const std::vector<Line>& fixture) {
    std::vector<Line> out;
    for (const Line& w : written)
        for (const Line& f : fixture)
            if (f.key == w.key) {
                out.push_back(w);
                break;
            }
    return out;
}

std::vector<Line> scene_lines(const LookSettings& look) {
    SceneState state;
    state.look = look;
    SceneLines lines;
    write_scene_keys(state, lines);
    std::vector<Line> out;
    for (const SceneLine& l : lines) out.push_back({l.key, l.value});
    return out;
}

TEST(LookFields, ViewerIniLinesStayAsTheyWere) {
    ViewerSettings settings;
    settings.look = odd_look();
    const std::string text = write_viewer_settings_text(settings);
    if (std::getenv("TW_PRINT_LOOK_LINES")) std::fputs(text.c_str(), stdout);
    const std::vector<Line> fixture = lines_of(kIniLines);
    ASSERT_EQ(fixture.size(), 85u);
    EXPECT_EQ(only_keys_of(lines_of(text), fixture), fixture);

    // Reading gives the look back; viewer.ini does not carry the volume
    // medium, which keeps its default.
    LookSettings expected = odd_look();
    expected.volume = default_look_settings().volume;
    EXPECT_EQ(parse_viewer_settings(kIniLines).look, expected);
}

TEST(LookFields, SceneLinesStayAsTheyWere) {
    const std::vector<Line> written = scene_lines(odd_look());
    if (std::getenv("TW_PRINT_LOOK_LINES"))
        for (const Line& l : written) std::printf("%s = %s\n", l.key.c_str(), l.value.c_str());
    const std::vector<Line> fixture = lines_of(kSceneLines);
    ASSERT_EQ(fixture.size(), 84u);
    EXPECT_EQ(only_keys_of(written, fixture), fixture);

    SceneLines lines;
    for (const Line& l : fixture) lines.push_back({l.key, l.value});
    SceneState state;
    read_scene_keys(lines, state);
    EXPECT_EQ(state.look, odd_look());
}

}  // namespace
