// RenderSettings: the 624-byte block of everything about a render that is not
// the scene or the camera. The viewer fills it, the request writer copies it
// unchanged into the request header at offset 312, the render helper reads it
// back. A default-constructed block carries the viewer's render defaults and
// every byte of it is defined.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarnwick/wire/enums.h"

namespace tarnwick::wire {

inline constexpr uint32_t RENDER_SETTINGS_RESERVED_WORDS = 1;
inline constexpr uint32_t MAX_SHADOWED_LIGHTS = 16;
// Every flags bit but bit 12.
inline constexpr uint32_t FLAGS_ALL_KNOWN = ~(1u << 12);
inline constexpr uint32_t RASTER_EFFECT_MASK = 0x0F;
inline constexpr uint32_t SHADOW_FLAGS_ALL_KNOWN = 0x0F;
// Bit 2 of `interaction`: the render helper only prepares the request's
// scene (its upload and its pipelines) and answers without drawing a frame.
inline constexpr uint32_t INTERACTION_WARM_UP = 1u << 2;
inline constexpr uint32_t GROUND_FLAGS_MASK = 0x01;
inline constexpr uint32_t VOLUME_CARD_FLAGS_KNOWN = 0x03;

// Bit n of raster_effects stands for member n.
enum class Traced_Effect : uint32_t { Ao = 0, Key_Shadow = 1, Specular_Occlusion = 2, Transmission = 3 };

// display_mode; the wire admits 0 to 23 only.
enum class Display_Mode : uint32_t {
    Shaded = 0,
    Wireframe = 1,
    Normals = 2,
    Uv = 3,
    Albedo = 4,
    Depth = 5,
    Geometric_Normal = 6,
    Tangent = 7,
    Normal_Map_Sample = 8,
    Irradiance = 9,
    Specular_Env = 10,
    Irradiance_Geometric = 11,
    Roughness = 12,
    Metalness = 13,
    Backfaces = 14,
    Wireframe_Flat = 15,
    Wireframe_Hidden = 16,
    Wireframe_See_Through = 17,
    Overhang = 18,
    View_Normal = 19,
    Occlusion = 20,
    Material_Id = 21,
    Thin_Walls = 22,
    Weights = 23,
};
inline constexpr uint32_t DISPLAY_MODE_COUNT = 24;
// The control language's name of a display mode ("shaded", "geometric
// normals", ...); null for a value of 24 or more.
const char* display_mode_control_name(uint32_t mode);

// The display modes the viewer offers by name, in the order it lists them
// (the shading card's tiles, the pane menu's items), each with the name it
// shows for the mode there and in the status line.
struct ShadingChoice {
    Display_Mode mode;
    const char* name;
};
inline constexpr ShadingChoice SHADING_CHOICES[] = {
    {Display_Mode::Shaded, "shaded"},
    {Display_Mode::Wireframe, "wire on shaded"},
    {Display_Mode::Wireframe_Flat, "wire on flat"},
    {Display_Mode::Wireframe_Hidden, "hidden line"},
    {Display_Mode::Wireframe_See_Through, "see-through"},
    {Display_Mode::Albedo, "albedo"},
    {Display_Mode::Normals, "normals"},
    {Display_Mode::Roughness, "roughness"},
    {Display_Mode::Metalness, "metalness"},
    {Display_Mode::Uv, "UV checker"},
    {Display_Mode::Backfaces, "backfaces"},
    {Display_Mode::Overhang, "overhang"},
    {Display_Mode::Thin_Walls, "thin walls"},
};
// The name SHADING_CHOICES gives `mode`; null for a mode it does not offer.
const char* shading_choice_name(uint32_t mode);

enum class Floor_Material : uint32_t {
    Neutral = 0,
    Marble = 1,
    Tiles = 2,
    WoodFloor = 3,
    Planks = 4,
    Metal = 5,
    Rock = 6,
    Ground = 7,
    Concrete = 8,
    Showroom = 9,
    Paving = 10,
    Grass = 11,
    Carpet = 12,
};

struct RenderSettings {
    uint32_t output_width = 512;
    uint32_t output_height = 512;
    uint32_t flags = 0x007400E6;
    float exposure_ev = 0;
    uint32_t tonemap_op = 2;
    float gamma = 2.2f;
    uint32_t channel_view = 0;
    float background_r = 0.05f;
    float background_g = 0.05f;
    float background_b = 0.06f;
    float background_a = 1.0f;
    float key_light_dir_x = 0.4f;
    float key_light_dir_y = 0.8f;
    float key_light_dir_z = 0.45f;
    float key_light_color_r = 1.0f;
    float key_light_color_g = 1.0f;
    float key_light_color_b = 1.0f;
    float key_light_intensity = 1.0f;
    uint32_t env_id = 2;
    float env_yaw = 0;
    float env_intensity = 0.25f;
    float ao_radius = 0.25f;
    float ao_intensity = 1.0f;
    uint32_t ao_samples = 8;
    float shadow_softness = 0.0125f;
    uint32_t shadow_samples = 8;
    uint32_t shadowed_lights_max = 8;
    float bloom_threshold = 0.8f;
    float bloom_intensity = 0.12f;
    float bloom_radius = 1.0f;
    uint32_t display_mode = 0;
    uint32_t supersample = 1;
    uint32_t texture_cap_px = 2048;
    uint32_t jitter_seed = 0;
    float dof_focus_bias = 0;
    float dof_focus_range = 0.45f;
    float dof_strength = 0.025f;
    float dof_bokeh_rotation = 0;
    uint32_t freestyle_flags = 0;
    float freestyle_thickness = 1.5f;
    float freestyle_opacity = 1.0f;
    float freestyle_color_r = 0.004f;
    float freestyle_color_g = 0.004f;
    float freestyle_color_b = 0.005f;
    float freestyle_depth_threshold = 0.5f;
    float freestyle_edge_softness = 1.0f;
    float freestyle_crease_angle = 35.0f;
    float freestyle_crease_softness = 0.1f;
    float freestyle_depth_fade = 0;
    float freestyle_dash_length = 8.0f;
    float freestyle_dash_gap = 4.0f;
    float wireframe_width = 1.5f;
    uint32_t backdrop_source = 0;
    float backdrop_blend = 1.0f;
    float backdrop_exposure_ev = 0;
    float backdrop_blur = 0;
    float backdrop_color2_r = 0.05f;
    float backdrop_color2_g = 0.05f;
    float backdrop_color2_b = 0.06f;
    uint32_t backdrop_image_id = 0;
    float anim_time = 0;
    uint32_t anim_clip = 0;
    uint32_t cartoon_flags = 0;
    float cartoon_bands = 0;
    float cartoon_band_softness = 0.12f;
    float cartoon_rim_strength = 0;
    float cartoon_rim_width = 0.35f;
    float cartoon_halftone_strength = 0;
    float cartoon_halftone_scale = 8.0f;
    float cartoon_halftone_angle = 45.0f;
    float cartoon_posterize_levels = 0;
    float cartoon_rim_color_r = 1.0f;
    float cartoon_rim_color_g = 1.0f;
    float cartoon_rim_color_b = 1.0f;
    float cartoon_flatten = 0;
    uint32_t floor_id = 0;
    float floor_scale = 0;
    float floor_offset_u = 0;
    float floor_offset_v = 0;
    float floor_rotation = 0;
    uint64_t floor_user_hash = 0;
    float floor_height = 0;
    float gobo_scale = 0;
    float gobo_offset_u = 0;
    float gobo_offset_v = 0;
    float gobo_rotation = 0;
    float gobo_softness = 0;
    float gobo_intensity = 0;
    float gobo_phase = 0;
    uint32_t gobo_image_id = 0;
    float gobo_repeat = 0;
    float gobo_border = 0;
    uint32_t heavy_effects = 0;
    uint32_t accum_flags = 0;
    float accum_aperture = 0.04f;
    float accum_focus_distance = 0;
    uint32_t accum_blades = 5;
    float accum_blade_rotation = 0;
    float accum_shutter = 180.0f;
    float emissive_gain = 1.0f;
    uint32_t volumetric_flags = 0x00000105;
    uint32_t volumetric_color = 0x00FFFFFF;
    uint32_t volumetric_medium = 0x2D5E129B;
    uint32_t volumetric_scatter = 0x2000D555;
    float overhang_threshold_deg = 45.0f;
    float print_bed_x = 0;
    float print_bed_y = 0;
    float print_bed_z = 0;
    uint32_t raster_effects = 0;
    uint32_t shadow_flags = 0;
    float env_diffuse_cut = 0;
    uint32_t actor_count = 0;
    uint32_t actor_clip[6] = {};
    float actor_time[6] = {};
    float bloom_edge_fade = 0;
    float volume_density = 1.0f;
    float volume_albedo[3] = {0.99f, 0.99f, 0.99f};
    float volume_droplet_um = 20.0f;
    float volume_sky = 1.0f;
    float volume_glow = 1.0f;
    uint32_t volume_flags = 2;
    uint32_t interaction = 0;
    uint32_t present_window_lo = 0;
    uint32_t present_window_hi = 0;
    uint32_t ground_flags = 0;
    uint32_t outline_ranges[8] = {};
    uint32_t projector_key = 0;
    float projector_reach = 0;
    float print_cut = 0;
    float thin_wall_min = 0;
    uint32_t weight_bone = 0;
    uint32_t pose_revision = 0;
    uint32_t pick_pixel = 0;
    uint32_t pick_skip = 0;
    uint32_t reserved_count = 1;
    uint32_t reserved = 0;
};

// Every field: name, offset, size. The request's layout manifest and the
// static_asserts below are built from this one list.
#define TARNWICK_WIRE_SETTINGS_FIELDS(X) \
    X(output_width, 0, 4) \
    X(output_height, 4, 4) \
    X(flags, 8, 4) \
    X(exposure_ev, 12, 4) \
    X(tonemap_op, 16, 4) \
    X(gamma, 20, 4) \
    X(channel_view, 24, 4) \
    X(background_r, 28, 4) \
    X(background_g, 32, 4) \
    X(background_b, 36, 4) \
    X(background_a, 40, 4) \
    X(key_light_dir_x, 44, 4) \
    X(key_light_dir_y, 48, 4) \
    X(key_light_dir_z, 52, 4) \
    X(key_light_color_r, 56, 4) \
    X(key_light_color_g, 60, 4) \
    X(key_light_color_b, 64, 4) \
    X(key_light_intensity, 68, 4) \
    X(env_id, 72, 4) \
    X(env_yaw, 76, 4) \
    X(env_intensity, 80, 4) \
    X(ao_radius, 84, 4) \
    X(ao_intensity, 88, 4) \
    X(ao_samples, 92, 4) \
    X(shadow_softness, 96, 4) \
    X(shadow_samples, 100, 4) \
    X(shadowed_lights_max, 104, 4) \
    X(bloom_threshold, 108, 4) \
    X(bloom_intensity, 112, 4) \
    X(bloom_radius, 116, 4) \
    X(display_mode, 120, 4) \
    X(supersample, 124, 4) \
    X(texture_cap_px, 128, 4) \
    X(jitter_seed, 132, 4) \
    X(dof_focus_bias, 136, 4) \
    X(dof_focus_range, 140, 4) \
    X(dof_strength, 144, 4) \
    X(dof_bokeh_rotation, 148, 4) \
    X(freestyle_flags, 152, 4) \
    X(freestyle_thickness, 156, 4) \
    X(freestyle_opacity, 160, 4) \
    X(freestyle_color_r, 164, 4) \
    X(freestyle_color_g, 168, 4) \
    X(freestyle_color_b, 172, 4) \
    X(freestyle_depth_threshold, 176, 4) \
    X(freestyle_edge_softness, 180, 4) \
    X(freestyle_crease_angle, 184, 4) \
    X(freestyle_crease_softness, 188, 4) \
    X(freestyle_depth_fade, 192, 4) \
    X(freestyle_dash_length, 196, 4) \
    X(freestyle_dash_gap, 200, 4) \
    X(wireframe_width, 204, 4) \
    X(backdrop_source, 208, 4) \
    X(backdrop_blend, 212, 4) \
    X(backdrop_exposure_ev, 216, 4) \
    X(backdrop_blur, 220, 4) \
    X(backdrop_color2_r, 224, 4) \
    X(backdrop_color2_g, 228, 4) \
    X(backdrop_color2_b, 232, 4) \
    X(backdrop_image_id, 236, 4) \
    X(anim_time, 240, 4) \
    X(anim_clip, 244, 4) \
    X(cartoon_flags, 248, 4) \
    X(cartoon_bands, 252, 4) \
    X(cartoon_band_softness, 256, 4) \
    X(cartoon_rim_strength, 260, 4) \
    X(cartoon_rim_width, 264, 4) \
    X(cartoon_halftone_strength, 268, 4) \
    X(cartoon_halftone_scale, 272, 4) \
    X(cartoon_halftone_angle, 276, 4) \
    X(cartoon_posterize_levels, 280, 4) \
    X(cartoon_rim_color_r, 284, 4) \
    X(cartoon_rim_color_g, 288, 4) \
    X(cartoon_rim_color_b, 292, 4) \
    X(cartoon_flatten, 296, 4) \
    X(floor_id, 300, 4) \
    X(floor_scale, 304, 4) \
    X(floor_offset_u, 308, 4) \
    X(floor_offset_v, 312, 4) \
    X(floor_rotation, 316, 4) \
    X(floor_user_hash, 320, 8) \
    X(floor_height, 328, 4) \
    X(gobo_scale, 332, 4) \
    X(gobo_offset_u, 336, 4) \
    X(gobo_offset_v, 340, 4) \
    X(gobo_rotation, 344, 4) \
    X(gobo_softness, 348, 4) \
    X(gobo_intensity, 352, 4) \
    X(gobo_phase, 356, 4) \
    X(gobo_image_id, 360, 4) \
    X(gobo_repeat, 364, 4) \
    X(gobo_border, 368, 4) \
    X(heavy_effects, 372, 4) \
    X(accum_flags, 376, 4) \
    X(accum_aperture, 380, 4) \
    X(accum_focus_distance, 384, 4) \
    X(accum_blades, 388, 4) \
    X(accum_blade_rotation, 392, 4) \
    X(accum_shutter, 396, 4) \
    X(emissive_gain, 400, 4) \
    X(volumetric_flags, 404, 4) \
    X(volumetric_color, 408, 4) \
    X(volumetric_medium, 412, 4) \
    X(volumetric_scatter, 416, 4) \
    X(overhang_threshold_deg, 420, 4) \
    X(print_bed_x, 424, 4) \
    X(print_bed_y, 428, 4) \
    X(print_bed_z, 432, 4) \
    X(raster_effects, 436, 4) \
    X(shadow_flags, 440, 4) \
    X(env_diffuse_cut, 444, 4) \
    X(actor_count, 448, 4) \
    X(actor_clip, 452, 24) \
    X(actor_time, 476, 24) \
    X(bloom_edge_fade, 500, 4) \
    X(volume_density, 504, 4) \
    X(volume_albedo, 508, 12) \
    X(volume_droplet_um, 520, 4) \
    X(volume_sky, 524, 4) \
    X(volume_glow, 528, 4) \
    X(volume_flags, 532, 4) \
    X(interaction, 536, 4) \
    X(present_window_lo, 540, 4) \
    X(present_window_hi, 544, 4) \
    X(ground_flags, 548, 4) \
    X(outline_ranges, 552, 32) \
    X(projector_key, 584, 4) \
    X(projector_reach, 588, 4) \
    X(print_cut, 592, 4) \
    X(thin_wall_min, 596, 4) \
    X(weight_bone, 600, 4) \
    X(pose_revision, 604, 4) \
    X(pick_pixel, 608, 4) \
    X(pick_skip, 612, 4) \
    X(reserved_count, 616, 4) \
    X(reserved, 620, 4)

static_assert(sizeof(RenderSettings) == 624);
#define TARNWICK_WIRE_PIN(record, field, off, size)          \
    static_assert(offsetof(record, field) == (off), #field); \
    static_assert(sizeof(record::field) == (size), #field);
#define TARNWICK_WIRE_PIN_SETTINGS(field, off, size) TARNWICK_WIRE_PIN(RenderSettings, field, off, size)
TARNWICK_WIRE_SETTINGS_FIELDS(TARNWICK_WIRE_PIN_SETTINGS)
#undef TARNWICK_WIRE_PIN_SETTINGS

// Packed forms of the volumetric fields. A value v of [lo, hi] is stored in 16
// bits as trunc(clamp((v - lo) / (hi - lo), 0, 1) * 65535 + 0.5).
uint32_t pack_fraction16(float value, float lo, float hi);
float unpack_fraction16(uint32_t stored, float lo, float hi);
// Density [0.005, 2] low, height [0.1, 8] high.
uint32_t pack_volumetric_medium(float density, float height);
// Anisotropy [-0.9, 0.9] low, intensity [0, 8] high.
uint32_t pack_volumetric_scatter(float anisotropy, float intensity);
// 0x00RRGGBB, each channel trunc(clamp(c, 0, 1) * 255 + 0.5).
uint32_t pack_volumetric_color(float r, float g, float b);

// The settings value checks of a request, in order; None when all pass.
// When `field` / `expected` are given they receive the refusal texts the
// render helper prints (both empty on None).
CheckResult check_settings(const RenderSettings& settings, const char** field = nullptr,
                           const char** expected = nullptr);

}  // namespace tarnwick::wire
