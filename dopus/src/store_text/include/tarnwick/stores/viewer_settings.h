// The record of everything the viewer remembers for the user between runs,
// kept in "viewer.ini". A plain value: every holder keeps its own copy. "Not
// chosen" members hold -1 (or 0 where the table says so) and whoever uses
// them applies its own default.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/look/light_rig.h"
#include "tarnwick/look/look_settings.h"

namespace tarnwick::dopus {

struct ViewerSettings {
    int32_t env_id = -1;
    std::string env_name;
    std::string gobo_image_name;
    std::string character_name;
    std::string printer;
    float mannequin_body[3] = {0.42f, 0.42f, 0.42f};
    float mannequin_joints[3] = {0.21f, 0.21f, 0.21f};
    int32_t ground_on = -1;
    int32_t floor_id = -1;
    std::string floor_user_hash;
    float floor_scale = 0;
    float floor_offset_u = 0;
    float floor_offset_v = 0;
    float floor_rotation = 0;
    float env_yaw = 0;
    float exposure_ev = 0;
    int32_t capture_scale = -1;
    int32_t capture_transparent = -1;
    int32_t capture_ground_shadow = -1;
    int32_t capture_allow_large = -1;
    float turntable_rate = 0;
    int32_t turntable_reverse = -1;
    int32_t outliner_open = -1;
    int32_t time_dock_open = -1;
    int32_t time_dock_height = -1;
    int32_t notebook_floating = -1;
    int32_t notebook_width = -1;
    int32_t notebook_x = -1;
    int32_t notebook_y = -1;
    int32_t notebook_w = -1;
    int32_t notebook_h = -1;
    int32_t turntable_frames = -1;
    int32_t turntable_lighting = -1;
    int32_t record_size = -1;
    int32_t record_samples = -1;
    int32_t record_format = -1;
    int32_t record_fps = -1;
    int32_t sprite_directions = -1;
    int32_t sprite_frames = -1;
    int32_t sprite_cell = -1;
    int32_t sprite_poles = -1;
    int32_t sprite_parallel = -1;
    int32_t sprite_transparent = -1;
    int32_t sprite_snap = -1;
    int32_t snap_on = -1;
    int32_t snap_kinds = -1;
    float snap_move_step = -1;
    float snap_turn_step = -1;
    float snap_size_step = -1;
    int32_t sprite_maps = -1;
    int32_t sprite_engines = -1;
    int32_t sprite_preview = -1;
    int32_t sprite_lock = -1;
    int32_t sprite_scene_light = -1;
    float sprite_pitch = -1;
    int32_t sprite_padding = -1;
    int32_t pixel_readout = -1;
    float gamma = 0;
    int32_t scale_ref = -1;
    int32_t gnomon = -1;
    int32_t link_floor_grid = -1;
    int32_t link_docks = -1;
    int32_t repair_motion = -1;
    float lens_focal_mm = 0;
    int32_t camera_body = -1;
    int32_t projection = -1;
    int32_t ui_tooltips = -1;
    LookSettings look = default_look_settings();
    // Set by the reader when the stored settings carry any lighting key.
    bool lights_present = false;
    // The lighting block; its key colour has no key in "viewer.ini" and stays
    // at its default there.
    ThreePointLights lights;
    int32_t lights_setup = -1;
    int32_t update_told = -1;
    int64_t update_checked_at = 0;
    std::string update_version;
    std::string update_url;
    int32_t lights_rig = -1;
    int32_t lights_file = -1;
    int32_t lights_glowing = -1;
    int32_t shadowed_lights = -1;
    int32_t contact_shadows = -1;
    int32_t soft_shadows = -1;
    float mesh_gamma = 0;
    int32_t mesh_tonemap = -1;
    int32_t mesh_channel = -1;
    int32_t light_grab = -1;
    int32_t light_handles_edit = -1;
    int32_t ask_before_removing = -1;
    int32_t take_commands = -1;  // only 1 means yes
    std::string mode_model;
    std::string mode_image;
    std::string mode_capture = "splat";
    std::string export_dir;
    int32_t thumbnail_stamp_mm = -1;
    int32_t thumbnail_background = -1;
};

// The path's extension after its last '.', lower-cased, when no separator
// follows that '.' and it is 1 to 16 ASCII letters and digits; else empty.
std::string extension_word(std::wstring_view path);

}  // namespace tarnwick::dopus
