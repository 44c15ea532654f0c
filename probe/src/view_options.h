// The option record of --gpu and its parser, and what the record becomes:
// the camera, the render settings and the three lights of the request, and
// the tiled render of a picture as windows of one full frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/wire/request.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::platform {
class RenderService;
}

namespace tarnwick::probe {

// The light rig of the options: a master switch, a falloff, three lights
// (angles in radians, the distance in model sizes) and the rig's own gobo,
// shadow, emission and key colour values, which no option sets.
struct RigLight {
    bool on = false;
    float azimuth = 0, elevation = 0, distance = 3, intensity = 1, size = 0.15f;
    float color[3] = {1, 1, 1};
};
struct RigBlock {
    bool master = true;
    uint32_t falloff = 0;
    RigLight lights[3];
    uint32_t gobo = 0;
    float gobo_scale = 1, gobo_offset_u = 0, gobo_offset_v = 0, gobo_rotation = 0, gobo_softness = 0;
    float gobo_intensity = 1, gobo_phase = 0;
    uint32_t gobo_image = 0;
    float gobo_repeat = 1, gobo_border = 1;
    float shadow_softness = 0.0125f;
    uint32_t shadow_samples = 8;
    float emissive_gain = 1;
    float key_color[3] = {1, 1, 1};
};

// Reals that default to -1 mean "not given": they reach the request only
// when 0 or more (some only above 0). Options whose value may be 0 carry a
// given flag of their own.
struct ViewOptions {
    std::string model_path, output_path;

    bool ortho = false, require_gpu = false, volumetric = false, vol_bloom = false;
    bool pane = false, still = false, pane_first = false;
    bool no_backdrop = false, backdrop = false, no_env_lighting = false, bloom_no_backdrop = false;
    bool alpha = false, capture = false;
    bool ground = false, floor = false, grid = false, no_ground = false, no_grid = false;
    bool thumb = false, lod = false, anim_cpu = false;
    bool skeleton = false, gnomon = false, scale_ref = false, dof = false;
    bool accum = false, accum_shadows = false, accum_motion = false;
    int32_t vary_lighting = -1;  // -1 not given, 0 off, 1 on
    int32_t jitter = -1;

    uint32_t size = 512, height = 0, samples = 64, msaa = 1, supersample = 0;
    int32_t lod_level = -1;
    float lod_pixels = 1.0f;
    uint32_t repeat = 1, tiles = 1, tile_apron = 0;
    uint32_t view_width = 0, view_height = 0;
    std::string dump_settings;

    bool ev_given = false;
    float ev = 0, gamma = 0;
    int32_t op = -1, channel = -1;
    bool elev_given = false, azim_given = false, light_yaw_given = false, eye_given = false, focal_given = false;
    float elev = 0, azim = 0, light_yaw = 0, focal = 0;  // angles in radians
    float eye[3] = {};
    int32_t env = -1, display = -1;
    bool env_yaw_given = false;
    float env_yaw = 0, env_intensity = -1;

    bool key_given = false;
    float key_dir[3] = {}, key_color[3] = {1, 1, 1};
    float key_intensity = 1;

    float ao_intensity = -1, ao_radius = -1;
    int32_t ao_samples = -1;
    float light_size = -1, emissive_gain = -1;

    int32_t vol_lights = -1, vol_quality = -1;
    float vol_density = -1, vol_anisotropy = 2, vol_intensity = -1, vol_height = -1;
    float vol_color[3] = {-1, -1, -1};

    bool point_light_given = false;
    float point_light[5] = {0, 0, 0, 1, 0.05f};  // x, y, z, intensity, radius

    bool rig = false;
    RigBlock rig_block;  // the three-point lights by default

    int32_t shadow_samples = -1, soft_shadow = -1, raster_effects = -1;
    int32_t anim_clip = -1;
    float anim_time = 0;
    const char* motion = nullptr;  // the argument text itself

    uint32_t gobo = 0;
    float gobo_scale = 0, gobo_offset_u = 0, gobo_offset_v = 0, gobo_rotation = 0, gobo_softness = 0;
    float gobo_intensity = 0, gobo_phase = 0, gobo_repeat = 0;
    int32_t gobo_image = 0;
    float gobo_border = -1;
    float bloom = -1, bloom_threshold = -1;
    uint32_t bokeh = 0;
    float accum_aperture = -1, accum_focus = -1, accum_blade_rotation = -1;
    int32_t accum_blades = -1;
    float dof_focus = 0, dof_range = -1, dof_strength = -1, dof_rotation = 0;

    const char* lines = nullptr;  // the argument text itself
    int32_t line_style = 0;
    float line_thickness = -1, line_opacity = -1, line_threshold = -1, line_crease = -1, line_fade = -1;
    float line_grey = -1;
    float line_ink[3] = {-1, -1, -1};

    float cel = -1, cel_softness = -1, rim = -1, rim_width = -1, halftone = -1, halftone_scale = -1;
    bool halftone_angle_given = false;
    float halftone_angle = 0;
    int32_t halftone_shape = -1;
    float posterize = -1, wire_width = -1;

    int32_t backdrop_source = -1;
    float backdrop_blend = -1, backdrop_blur = -1, backdrop_ev = 0;
    int32_t backdrop_image = -1;
    float backdrop_far[3] = {-1, -1, -1};

    uint32_t floor_material = 0;
    float floor_scale = 0, floor_pan_x = 0, floor_pan_y = 0, floor_rotation = 0;

    ViewOptions();
    uint32_t width() const { return size; }
    uint32_t picture_height() const { return height != 0 ? height : size; }
};

// The named rig lights: "three-point", "rembrandt", "butterfly", "split",
// "rim", "product". False for another name (the rig is left alone).
bool apply_rig_preset(const std::string& name, RigBlock& rig);

// Fills `options` from the arguments after the mode name, the model path and
// the output path (from argv[4] on; "--log" is skipped). 0 on success; 2 with
// `error` set to the refusal ("unknown option: X", "X needs a value", the
// option's own text) on the first bad argument, the record keeping what was
// read before it. Bad gobo and line kind names are reported on standard
// error and parsing goes on.
int parse_view_options(int argc, char** argv, ViewOptions& options, std::string& error);

}  // namespace tarnwick::probe

namespace tarnwick::dopus {
struct LightRigRecord;
}

namespace tarnwick::probe {

// The rig block as the viewer's rig record.
dopus::LightRigRecord rig_record(const RigBlock& block);

// The model's bounds the view is built on: posed for the clip when one is
// chosen, else the scene's own.
Bounds view_bounds(const Scene& scene, const ViewOptions& options);

// The camera of the options: an orbit view fitted to the bounds, or a free
// camera at --eye looking along the same angles.
Camera view_camera(const ViewOptions& options, const Bounds& bounds, bool z_up);

// The settings and the three lights of the options, applied in a fixed order
// whatever the command line's: later steps win where two touch one field.
struct ViewRequest {
    wire::RenderSettings settings;
    std::array<wire::LightRecord, 3> lights;
};
ViewRequest view_request(const ViewOptions& options, const Scene& scene, const Bounds& bounds);

// The picture as tiles x tiles renders of windows of one frame, each
// rendered larger by the apron on every side where the frame allows and
// trimmed back; "tiled: ..." is printed. Empty when a tile fails.
std::vector<uint8_t> render_tiled(platform::RenderService& service, const Scene& scene, const Camera& camera,
                                  const wire::RenderSettings& settings, const std::array<wire::LightRecord, 3>& lights,
                                  const ViewOptions& options, uint32_t height, int32_t kind);

// The tile plan of a width x height picture cut into tiles x tiles: the kept
// tile size, the render window size and, per tile, the window origin. False
// when the kept size is 0 or a window would not fit 32-bit pixel offsets.
struct TileWindow {
    uint32_t x0 = 0, y0 = 0;  // the kept block's top-left in the picture
    uint32_t kept_w = 0, kept_h = 0;
    uint32_t ox = 0, oy = 0;  // the window's top-left in the frame
};
struct TilePlan {
    uint32_t tile_w = 0, tile_h = 0, window_w = 0, window_h = 0;
    std::vector<TileWindow> tiles;  // row by row
};
bool plan_tiles(uint32_t width, uint32_t height, uint32_t tiles, uint32_t apron, TilePlan& plan);

}  // namespace tarnwick::probe
