/*
 * Pins the default values of the viewer's settings records and checks how those records behave
 * when they are copied, moved or written out as text. Float fields go through one shared table
 * type with a fixed tolerance, while integers and switches sit in tables of name and value, so a
 * failure names the field and the loop carries on to the next row. The scene state is also written
 * to lines and read back, which shows how a switch nobody has set stays apart from one set to
 * false. Moves are checked at both ends: the target must hold the data and the source's strings
 * and lists must be empty. Each test builds its own records, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/stores/viewer_settings.h"
#include "tarnwick/viewer_records/settings/settings_records.h"

using namespace tarnwick::dopus;

namespace {

// Turns degrees into radians. The camera defaults below are written as degrees times this factor,
// so 35 * kDegree is expected as about 0.6109.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// One row of a float table: a label for the failure message, the field's value and the literal it
// should equal. The expected side is a double so that literals such as 0.12 need no suffix. The
// actual side is a float, and because brace initialisation does not allow narrowing, a field
// changed to double no longer fits the table.
struct RealCase {
    const char* name;
    float actual;
    double expected;
};

// Compares each row with an absolute tolerance of 5e-6, which absorbs the rounding of a decimal
// literal to float: 0.12 has no exact float form. The tolerance does not grow with the value.
// Neighbouring floats around 180 are about 1.5e-5 apart, so from 64 upwards only the nearest float
// passes. EXPECT_NEAR does not end the test, so one run reports every wrong row, and a NaN fails
// as well.
void expect_reals(const std::vector<RealCase>& cases) {
    for (const RealCase& c : cases) EXPECT_NEAR(c.actual, c.expected, 5e-6) << c.name;
}

}  // namespace

// The expected values are written out as literals instead of being taken from the records' own
// constants, so a changed default shows up here and needs its row changed with it.
TEST(LookDefaults, EveryValueOfTheDefaultBlock) {
    const LookSettings l = default_look_settings();
    expect_reals({
        {"bloom strength", l.bloom.strength, 0.12},
        {"bloom threshold", l.bloom.threshold, 0.8},
        {"bloom size", l.bloom.size, 1.0},
        {"ao strength", l.ao.strength, 1.0},
        {"ao radius", l.ao.radius, 0.25},
        {"env intensity", l.env.intensity, 0.25},
        {"dof focus", l.dof.focus, 0.0},
        {"dof range", l.dof.range, 0.45},
        {"dof strength", l.dof.strength, 0.025},
        {"dof rotation", l.dof.rotation, 0.0},
        {"line thickness", l.line.thickness, 1.5},
        {"line ink r", l.line.ink[0], 0.004},
        {"line ink g", l.line.ink[1], 0.004},
        {"line ink b", l.line.ink[2], 0.005},
        {"line opacity", l.line.opacity, 1.0},
        {"line angle", l.line.angle, 35.0},
        {"cartoon bands", l.cartoon.bands, 0.0},
        {"cartoon softness", l.cartoon.softness, 0.12},
        {"cartoon rim", l.cartoon.rim, 0.0},
        {"cartoon rim colour r", l.cartoon.rim_color[0], 1.0},
        {"cartoon rim colour b", l.cartoon.rim_color[2], 1.0},
        {"cartoon rim width", l.cartoon.rim_width, 0.35},
        {"cartoon halftone", l.cartoon.halftone, 0.0},
        {"cartoon halftone scale", l.cartoon.halftone_scale, 8.0},
        {"cartoon halftone angle", l.cartoon.halftone_angle, 45.0},
        {"cartoon posterize", l.cartoon.posterize, 0.0},
        {"cartoon flatten", l.cartoon.flatten, 0.0},
        {"pixel height", l.pixel.height, 96.0},
        {"pixel colours", l.pixel.colours, 16.0},
        {"accum aperture", l.accum.aperture, 0.04},
        {"accum focus", l.accum.focus, 1.0},
        {"accum blades", l.accum.blades, 5.0},
        {"accum blade rotation", l.accum.blade_rotation, 0.0},
        {"accum shutter", l.accum.shutter, 180.0},
        // The four packed fractions, computed in float32 as the render
        // defaults give them.
        {"volumetric density", l.volumetric.density, 0.149994},
        {"volumetric height", l.volumetric.height, 1.500024},
        {"volumetric anisotropy", l.volumetric.anisotropy, 0.6000137},
        {"volumetric intensity", l.volumetric.intensity, 1.000015},
        {"volumetric colour r", l.volumetric.color[0], 1.0},
        {"volumetric colour g", l.volumetric.color[1], 1.0},
        {"volumetric colour b", l.volumetric.color[2], 1.0},
        {"volume density", l.volume.density, 1.0},
        {"volume colour r", l.volume.colour[0], 0.99},
        {"volume colour b", l.volume.colour[2], 0.99},
        {"volume droplet", l.volume.droplet_um, 20.0},
        {"volume sky", l.volume.sky, 1.0},
        {"volume glow", l.volume.glow, 1.0},
        {"wire width", l.wire.width, 1.5},
        {"overhang angle", l.overhang.angle, 45.0},
        {"backdrop blend", l.backdrop.blend, 1.0},
        {"backdrop ev", l.backdrop.ev, 0.0},
        {"backdrop blur", l.backdrop.blur, 0.0},
        {"backdrop colour r", l.backdrop.color[0], 0.05},
        {"backdrop colour g", l.backdrop.color[1], 0.05},
        {"backdrop colour b", l.backdrop.color[2], 0.06},
        {"backdrop fall", l.backdrop.fall, 0.0},
    });
    // Each row holds a claim that must be true, not the switch itself: a switch that starts off
    // appears as "== false" or negated. The rows "traced" and "lines" fold several flags into one
    // claim, so a failure there says that one of them is on but not which.
    const std::pair<const char*, bool> switches[] = {
        {"bloom sky", l.bloom.sky == true},         {"gi", l.gi.on == false},
        {"traced", !(l.traced.ao_opt_in || l.traced.key_shadow || l.traced.specular || l.traced.transmission ||
                     l.traced.stills)},
        {"env lighting", l.env.lighting == true},   {"dof on", l.dof.on == false},
        {"lines", !(l.line.silhouette || l.line.crease || l.line.border)},
        {"cartoon on", l.cartoon.on == false},      {"pixel on", l.pixel.on == false},
        {"pixel dither", l.pixel.dither == false},  {"pixel outline", l.pixel.outline == true},
        {"accum on", l.accum.on == false},          {"volumetric on", l.volumetric.on == false},
        {"volumetric bloom", !l.volumetric.bloom},  {"volume own colour", !l.volume.own_colour},
        {"volume inner glow", l.volume.inner_glow}, {"floor grid", l.floor.grid == true},
        {"floor keep under", !l.floor.keep_under},
    };
    for (const auto& [name, holds] : switches) EXPECT_TRUE(holds) << name;
    // Each row pairs the actual value with the expected one. Both are widened to int64_t so that
    // fields of different integer types share one table and the comparison never mixes signed with
    // unsigned.
    const std::pair<const char*, std::pair<int64_t, int64_t>> choices[] = {
        {"dof blades", {l.dof.blades, 0}},
        {"line style", {l.line.style, 0}},
        {"halftone shape", {l.cartoon.halftone_shape, 0}},
        {"pixel palette", {l.pixel.palette, 0}},
        {"accum flags", {l.accum.flags, 0}},
        {"volumetric lights", {l.volumetric.lights, 5}},
        {"volumetric quality", {l.volumetric.quality, 1}},
        {"backdrop source", {l.backdrop.source, 0}},
        {"backdrop image", {l.backdrop.image, 0}},
        {"aa rung", {l.aa.rung, 1}},
        {"texture max", {l.texture.max, 0}},
        {"texture min", {l.texture.min, 0}},
        {"texture budget", {l.texture.budget, 0}},
    };
    for (const auto& [name, values] : choices) EXPECT_EQ(values.first, values.second) << name;
}

// Declaring a const record without an initialiser compiles only when the record supplies its own
// defaults, so a member added with no default can already show up as a build error. The value -1
// is kept apart from 0, which leaves 0 free to be a real stored value.
TEST(ViewerSettingsRecord, UnsetFieldsAndDefaults) {
    const ViewerSettings s;
    // Every integer field that means "not set" with -1.
    const std::pair<const char*, int32_t> unset[] = {
        {"env_id", s.env_id},
        {"ground_on", s.ground_on},
        {"floor_id", s.floor_id},
        {"capture_scale", s.capture_scale},
        {"capture_transparent", s.capture_transparent},
        {"capture_ground_shadow", s.capture_ground_shadow},
        {"capture_allow_large", s.capture_allow_large},
        {"turntable_reverse", s.turntable_reverse},
        {"outliner_open", s.outliner_open},
        {"time_dock_open", s.time_dock_open},
        {"time_dock_height", s.time_dock_height},
        {"notebook_floating", s.notebook_floating},
        {"notebook_width", s.notebook_width},
        {"notebook_x", s.notebook_x},
        {"notebook_y", s.notebook_y},
        {"notebook_w", s.notebook_w},
        {"notebook_h", s.notebook_h},
        {"turntable_frames", s.turntable_frames},
        {"turntable_lighting", s.turntable_lighting},
        {"record_size", s.record_size},
        {"record_samples", s.record_samples},
        {"record_format", s.record_format},
        {"record_fps", s.record_fps},
        {"sprite_directions", s.sprite_directions},
        {"sprite_frames", s.sprite_frames},
        {"sprite_cell", s.sprite_cell},
        {"sprite_poles", s.sprite_poles},
        {"sprite_parallel", s.sprite_parallel},
        {"sprite_transparent", s.sprite_transparent},
        {"sprite_snap", s.sprite_snap},
        {"snap_on", s.snap_on},
        {"snap_kinds", s.snap_kinds},
        {"sprite_maps", s.sprite_maps},
        {"sprite_engines", s.sprite_engines},
        {"sprite_preview", s.sprite_preview},
        {"sprite_lock", s.sprite_lock},
        {"sprite_scene_light", s.sprite_scene_light},
        {"sprite_padding", s.sprite_padding},
        {"pixel_readout", s.pixel_readout},
        {"scale_ref", s.scale_ref},
        {"gnomon", s.gnomon},
        {"link_floor_grid", s.link_floor_grid},
        {"link_docks", s.link_docks},
        {"repair_motion", s.repair_motion},
        {"camera_body", s.camera_body},
        {"projection", s.projection},
        {"ui.tooltips", s.ui_tooltips},
        {"lights_setup", s.lights_setup},
        {"update_told", s.update_told},
        {"lights_rig", s.lights_rig},
        {"lights_file", s.lights_file},
        {"lights_glowing", s.lights_glowing},
        {"shadowed_lights", s.shadowed_lights},
        {"contact_shadows", s.contact_shadows},
        {"soft_shadows", s.soft_shadows},
        {"mesh_tonemap", s.mesh_tonemap},
        {"mesh_channel", s.mesh_channel},
        {"light_grab", s.light_grab},
        {"light_handles_edit", s.light_handles_edit},
        {"ask_before_removing", s.ask_before_removing},
        {"take_commands", s.take_commands},
        {"thumbnail_stamp_mm", s.thumbnail_stamp_mm},
        {"thumbnail_background", s.thumbnail_background},
    };
    // A new integer field that uses -1 for "not set" needs its own row in the table above; the
    // loop sees only what is listed there.
    for (const auto& [name, value] : unset) EXPECT_EQ(value, -1) << name;
    // The real fields do not share one starting value. The snap steps and the sprite pitch start
    // at -1, the gammas, the focal length and the turntable rate start at 0, and the mannequin
    // entries start at ordinary values. For the mannequin only one element of each array is
    // sampled.
    expect_reals({
        {"snap_move_step", s.snap_move_step, -1.0},
        {"snap_turn_step", s.snap_turn_step, -1.0},
        {"snap_size_step", s.snap_size_step, -1.0},
        {"sprite_pitch", s.sprite_pitch, -1.0},
        {"gamma", s.gamma, 0.0},
        {"mesh_gamma", s.mesh_gamma, 0.0},
        {"lens_focal_mm", s.lens_focal_mm, 0.0},
        {"turntable_rate", s.turntable_rate, 0.0},
        {"mannequin body", s.mannequin_body[1], 0.42},
        {"mannequin joints", s.mannequin_joints[2], 0.21},
    });
    // A fresh record names a mode for captures only; the model and image modes start as empty
    // strings.
    EXPECT_EQ(s.mode_capture, "splat");
    EXPECT_TRUE(s.mode_model.empty());
    EXPECT_TRUE(s.mode_image.empty());
    EXPECT_EQ(s.update_checked_at, 0);
    EXPECT_FALSE(s.lights_present);
}

// Covers the shared part of the block first and then each light in it. The integer fields are
// compared with unsigned literals to keep the comparison free of sign mixing.
TEST(ThreePointLightsRecord, DefaultsOfTheBlockAndItsLights) {
    const ThreePointLights l;
    EXPECT_FALSE(l.master);
    EXPECT_EQ(l.falloff, 0u);
    EXPECT_EQ(l.gobo_kind, 0u);
    EXPECT_EQ(l.gobo_picture, 0u);
    EXPECT_EQ(l.shadow_samples, 8u);
    expect_reals({
        {"gobo scale", l.gobo_scale, 1.0},
        {"gobo offset u", l.gobo_offset_u, 0.0},
        {"gobo offset v", l.gobo_offset_v, 0.0},
        {"gobo rotation", l.gobo_rotation, 0.0},
        {"gobo softness", l.gobo_softness, 0.0},
        {"gobo intensity", l.gobo_intensity, 1.0},
        {"gobo phase", l.gobo_phase, 0.0},
        {"gobo repeat", l.gobo_repeat, 1.0},
        {"gobo border", l.gobo_border, 1.0},
        {"shadow softness", l.shadow_softness, 0.0125},
        {"emissive gain", l.emissive_gain, 1.0},
        {"key colour", l.key_color[1], 1.0},
    });
    // Walks whatever number of lights the block holds, so this loop does not fix that number. A
    // light starts switched off but already has a distance of 3, an intensity of 1 and a size of
    // 0.15, so switching it on does not leave it with zeros there.
    for (const LightOverride& light : l.lights) {
        EXPECT_FALSE(light.on);
        expect_reals({{"azimuth", light.azimuth, 0.0},
                      {"elevation", light.elevation, 0.0},
                      {"distance", light.distance, 3.0},
                      {"intensity", light.intensity, 1.0},
                      {"size", light.size, 0.15},
                      {"colour", light.color[0], 1.0}});
    }
    // One record for both holders.
    static_assert(std::is_same_v<decltype(ViewerSettings{}.lights), decltype(SceneState{}.rig)>);
}

// Some names also occur in ViewerSettings with other defaults: gamma is 2.2 here and 0 there, and
// sprite_pitch is 26.56505 here and -1 there. The scene state starts from values to work with, the
// settings from markers for "not set", so a default must not be carried from one record to the
// other. Camera angles are in radians; the sprite pitch is compared without the degree factor.
TEST(SceneStateRecord, Defaults) {
    const SceneState s;
    expect_reals({
        {"gamma", s.gamma, 2.2},
        {"sprite pitch", s.sprite_pitch, 26.56505},
        {"camera azimuth", s.cam_azimuth, 35 * kDegree},
        {"camera elevation", s.cam_elevation, 25 * kDegree},
        {"camera yaw", s.cam_yaw, 35 * kDegree},
        {"camera pitch", s.cam_pitch, 25 * kDegree},
        {"camera field of view", s.cam_fov, 40 * kDegree},
        {"camera zoom", s.cam_zoom, 1.0},
        {"near scale", s.cam_near_scale, 1.0},
        {"edit rotation w", s.edit_rotation[3], 1.0},
        {"edit scale", s.edit_scale[0], 1.0},
    });
    // Only the light preset and the variant start at -1 here; the other numbers start at zero or
    // above.
    const std::pair<const char*, std::pair<int64_t, int64_t>> numbers[] = {
        {"tone operator", {s.tone_operator, 2}},   {"tone channel", {s.tone_channel, 0}},
        {"spin frames", {s.spin_frames, 120}},     {"record fps", {s.record_fps, 30}},
        {"record samples", {s.record_samples, 1}}, {"capture scale", {s.capture_scale, 1}},
        {"sprite directions", {s.sprite_directions, 1}},
        {"sprite frames", {s.sprite_frames, 8}},   {"sprite cell", {s.sprite_cell, 8}},
        {"sprite padding", {s.sprite_padding, 2}}, {"shadowed lights", {s.shadowed_lights, 8}},
        {"light preset", {s.rig_preset, -1}},      {"variant", {s.variant, -1}},
        {"environment", {s.env_id, 0}},            {"near auto", {s.cam_near_auto, 1}},
    };
    for (const auto& [name, values] : numbers) EXPECT_EQ(values.first, values.second) << name;
    // Each row must be true. For a switch that starts off, the value is negated and the label
    // begins with "not", so a failing "not floor on" means that the floor was on.
    const std::pair<const char*, bool> switches[] = {
        {"capture shadow", s.capture_shadow},       {"sprite parallel", s.sprite_parallel},
        {"sprite transparent", s.sprite_transparent}, {"sprite lock", s.sprite_lock},
        {"sprite scene light", s.sprite_scene_light}, {"not capture transparent", !s.capture_transparent},
        {"not capture large", !s.capture_large},    {"not free camera", !s.cam_free},
        {"not floor on", !s.floor_on},              {"not sprite poles", !s.sprite_poles},
    };
    for (const auto& [name, holds] : switches) EXPECT_TRUE(holds) << name;
    // These are optionals, so the test in the condition asks whether a value is present, not what
    // it is. A switch that started as a stored false would fail here too, because it would count
    // as set.
    EXPECT_FALSE(s.rig_lights || s.file_lights || s.glowing_lights);
}

// A light group switch has three states: unset, off and on. The text form must keep unset and off
// apart, which it does with "-1" for an empty optional and "0" for false.
TEST(SceneStateRecord, UnsetLightGroupSwitchesTravelAsMinusOne) {
    SceneState s;
    // False is the state most easily mixed up with unset, so this is the switch that gets a value
    // while the other two stay empty.
    s.file_lights = false;
    const SceneLines lines = write_scene_state(s);
    const std::pair<const char*, const char*> stored[] = {
        {"lights.rig", "-1"}, {"lights.file", "0"}, {"lights.glowing", "-1"}};
    for (const auto& [key, value] : stored) {
        const auto found = find_value(lines, key);
        // The assertion ends the test when the key is missing, before the next line dereferences
        // an empty result.
        ASSERT_TRUE(found) << key;
        EXPECT_EQ(*found, value) << key;
    }
    // The state handed to the reader has the other two switches set to true on purpose. The stored
    // "-1" has to clear them: if the reader took "-1" to mean "leave as it is", both would come
    // back as true and the checks below would fail.
    SceneState other;
    other.rig_lights = true;
    other.glowing_lights = true;
    const SceneState back = read_scene_state(lines, other);
    EXPECT_FALSE(back.rig_lights.has_value());
    // Comparing with a filled optional checks presence and value together. A plain truth test
    // would pass or fail on presence alone and could not tell a stored false from a stored true.
    EXPECT_EQ(back.file_lights, std::optional<bool>(false));
    EXPECT_FALSE(back.glowing_lights.has_value());
}

// The copy is made and checked before the move, because after the move the source has nothing left
// to compare with.
TEST(SceneStateRecord, CopyKeepsTheListsAndMoveEmptiesThem) {
    SceneState s;
    s.model = "C:/models/a.glb";
    s.sources.push_back({"a.glb", 10, 20});
    s.sources.push_back({"b.glb", 30, 40});
    SceneObjectEntry object;
    object.name = "chair";
    object.src = 1;
    s.objects.push_back(object);
    LightMember member;
    member.name = "Lamp";
    member.enabled = true;
    s.light_members.push_back(member);

    // The checks look into the second source, the object and the optional inside the light member,
    // so a copy that kept only the list sizes or dropped nested fields would not pass.
    const SceneState copy = s;
    ASSERT_EQ(copy.sources.size(), 2u);
    EXPECT_EQ(copy.sources[1].path, "b.glb");
    EXPECT_EQ(copy.sources[1].modified, 40u);
    ASSERT_EQ(copy.objects.size(), 1u);
    EXPECT_EQ(copy.objects[0].name, "chair");
    ASSERT_EQ(copy.light_members.size(), 1u);
    EXPECT_EQ(copy.light_members[0].enabled, std::optional<bool>(true));
    EXPECT_EQ(s.sources.size(), 2u);  // the source keeps its own

    SceneState moved = std::move(s);
    EXPECT_EQ(moved.objects.size(), 1u);
    // The source must be empty after the move, not merely valid. For a moved-from std::string the
    // standard promises only a valid, unspecified state, so the empty model name is a rule that
    // the record itself has to keep.
    EXPECT_TRUE(s.sources.empty());
    EXPECT_TRUE(s.objects.empty());
    EXPECT_TRUE(s.light_members.empty());
    EXPECT_TRUE(s.model.empty());
}

// The two records differ in how they travel: a seed can be moved but not copied, while a job is
// copied below and must keep both of its settings blocks.
TEST(SettingsRecords, SeedAndJobCarryTheSettings) {
    SettingsSeed seed;
    EXPECT_EQ(seed.settings.mode_capture, "splat");
    EXPECT_EQ(seed.environment_position, 0);
    EXPECT_EQ(seed.floor_picture_found, 0);
    EXPECT_TRUE(seed.printers.empty());
    // Checked while compiling: a seed has one holder at a time, and handing it on cannot throw.
    // Giving it a member whose move may throw would break the build here.
    static_assert(!std::is_copy_constructible_v<SettingsSeed> && std::is_nothrow_move_constructible_v<SettingsSeed>);

    seed.settings.env_name = "studio";
    seed.settings.export_dir = "D:/out";
    seed.environment_position = 3;
    SettingsSeed taken = std::move(seed);
    EXPECT_EQ(taken.settings.env_name, "studio");
    EXPECT_EQ(taken.environment_position, 3);
    // The strings must have left the source. The number that moved along with them is checked only
    // in the target.
    EXPECT_TRUE(seed.settings.env_name.empty());
    EXPECT_TRUE(seed.settings.export_dir.empty());

    SettingsJob job;
    EXPECT_EQ(job.window, nullptr);
    EXPECT_EQ(job.pending_change, nullptr);
    // The same light gets 7 in the current settings and 2 in the previous ones. With different
    // values, a copy that filled both blocks from one of them would be caught. Small whole numbers
    // are exact in a float, so EXPECT_EQ is enough.
    job.settings.lights.lights[2].intensity = 7;
    job.previous.lights.lights[2].intensity = 2;
    const SettingsJob copy = job;
    EXPECT_EQ(copy.settings.lights.lights[2].intensity, 7);
    EXPECT_EQ(copy.previous.lights.lights[2].intensity, 2);
}
