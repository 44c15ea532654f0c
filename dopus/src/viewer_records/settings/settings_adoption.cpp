#include "tarnwick/viewer_records/settings/settings_adoption.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::dopus {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// An integer key accepted only from `low` to `high`; other set values are
// dropped.
void listed(int32_t& value, int32_t low, int32_t high) {
    if (value != -1 && (value < low || value > high)) value = -1;
}

// A set integer clamped into `low` .. `high`.
void clamped(int32_t& value, int32_t low, int32_t high) {
    if (value != -1) value = std::clamp(value, low, high);
}

}  // namespace

SettingsInRange settings_in_range(const ViewerSettings& read) {
    SettingsInRange out;
    ViewerSettings& s = out.settings;
    s = read;
    listed(s.floor_id, 0, 12);
    s.floor_scale = s.floor_scale <= 0 || !std::isfinite(s.floor_scale) ? 0 : std::clamp(s.floor_scale, 0.1f, 8.0f);
    for (float* v : {&s.floor_offset_u, &s.floor_offset_v}) *v = std::isfinite(*v) ? std::clamp(*v, -4.0f, 4.0f) : 0;
    s.floor_rotation = std::isfinite(s.floor_rotation) ? std::clamp(s.floor_rotation, 0.0f, kTwoPi) : 0;
    if (std::isfinite(s.env_yaw)) {
        s.env_yaw = std::fmod(s.env_yaw, kTwoPi);
        if (s.env_yaw < 0) s.env_yaw += kTwoPi;
    } else {
        s.env_yaw = 0;
    }
    s.exposure_ev = std::isfinite(s.exposure_ev) ? std::clamp(s.exposure_ev, -5.0f, 5.0f) : 0;
    for (float* g : {&s.mesh_gamma, &s.gamma})
        if (*g > 0) *g = std::isfinite(*g) ? std::clamp(*g, 1.0f, 3.0f) : 0;
    if (s.capture_scale != -1) s.capture_scale = std::clamp(s.capture_scale == 0 ? 1 : s.capture_scale, 1, 4);
    if (s.turntable_rate > 0)
        s.turntable_rate = std::isfinite(s.turntable_rate) ? std::clamp(s.turntable_rate, 3.0f, 180.0f) : 0;
    if (s.time_dock_height != -1) s.time_dock_height = std::max(s.time_dock_height, 0);
    if (s.notebook_width != -1) s.notebook_width = std::max(s.notebook_width, 0);
    if (!(s.notebook_w >= 1 && s.notebook_h >= 1)) s.notebook_x = s.notebook_y = s.notebook_w = s.notebook_h = -1;
    if (s.turntable_frames != -1)
        s.turntable_frames = std::clamp(s.turntable_frames == 0 ? 1 : s.turntable_frames, 1, 100000);
    listed(s.turntable_lighting, 0, 1);
    listed(s.record_size, 0, 3);
    if (s.record_samples != -1 && (s.record_samples < 0 || s.record_samples > 2)) {
        out.record_samples_replaced = true;
        out.stray_record_samples = s.record_samples;
        s.record_samples = 1;
    }
    listed(s.record_format, 0, 3);
    if (s.record_fps != -1) s.record_fps = std::clamp(s.record_fps == 0 ? 1 : s.record_fps, 1, 120);
    listed(s.sprite_directions, 0, 2);
    clamped(s.sprite_frames, 2, 24);
    clamped(s.sprite_cell, 6, 11);
    for (int32_t* bits : {&s.sprite_maps, &s.sprite_engines})
        if (*bits != -1) *bits &= 0xF;
    if (!(s.sprite_pitch >= 0)) s.sprite_pitch = -1;
    if (s.sprite_padding < 0) s.sprite_padding = -1;
    return out;
}

}  // namespace tarnwick::dopus
