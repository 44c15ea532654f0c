/*
 * Turns a shot into the scene state, bounds, camera pose and clip time needed to render it.
 * Settings are applied over a base state, the model is measured over the frames the shot will
 * show, and a starting pose is built from the aim, angles and fill. That pose is the base
 * shot_frame_pose then turns for each frame. Angles in a shot are degrees, while poses use
 * radians.
 */
#include "tarnwick/viewer_records/templates/shot_staging.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarnwick/image/image_view.h"
#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/viewer_records/templates/sheet_framing.h"

namespace tarnwick::dopus {
namespace {

constexpr float kDegreesPerRadian = 57.295776f;

float clip_time_of(const TemplateShot& shot, uint32_t frame) {
    const double fps = shot.frame_rate == 0 ? 30.0 : double(shot.frame_rate);
    const float t = float(double(frame) / fps + double(shot.from));
    // An end that is not after the start means no upper limit. At 30 fps from 1 s, frame 45 falls
    // at 2.5 s; an end of 2 s holds it there.
    return shot.to > shot.from ? std::min(t, shot.to) : t;
}

// A field by field copy, so a production setting added to both types must also be added here to
// take effect.
void copy_production(const TemplateShot& shot, SceneState& s) {
    s.spin_rate = shot.spin_rate;
    s.spin_elevation = shot.spin_elevation;
    s.spin_reverse = shot.spin_reverse;
    s.spin_lighting = shot.spin_lighting;
    s.spin_frames = shot.spin_frames;
    s.record_fps = shot.record_fps;
    s.record_format = shot.record_format;
    s.record_size = shot.record_size;
    s.record_samples = shot.record_samples;
    s.capture_scale = shot.capture_scale;
    s.capture_transparent = shot.capture_transparent;
    s.capture_shadow = shot.capture_shadow;
    s.capture_large = shot.capture_large;
    s.sprite_directions = shot.sprite_directions;
    s.sprite_frames = shot.sprite_frames;
    s.sprite_cell = shot.sprite_cell;
    s.sprite_poles = shot.sprite_poles;
    s.sprite_parallel = shot.sprite_parallel;
    s.sprite_transparent = shot.sprite_transparent;
    s.sprite_snap = shot.sprite_snap;
    s.sprite_maps = shot.sprite_maps;
    s.sprite_engines = shot.sprite_engines;
    s.sprite_lock = shot.sprite_lock;
    s.sprite_scene_light = shot.sprite_scene_light;
    s.sprite_pitch = shot.sprite_pitch;
    s.sprite_padding = shot.sprite_padding;
}

}  // namespace

SceneState apply_shot_scene(const TemplateShot& shot, const SceneState& base) {
    SceneLines lines;
    lines.reserve(shot.settings.size());
    const std::string* display = nullptr;
    for (const auto& [key, value] : shot.settings) {
        lines.push_back({key, value});
        // Points into shot.settings, which outlives its use below. If the key is repeated, the
        // last one wins.
        if (key == "backdrop.display") display = &value;
    }
    SceneState s = read_scene_state(lines, base);
    // Runs after the settings are read, so the shot's own fields win over settings lines that
    // touch the same values.
    copy_production(shot, s);
    float shown[3];
    if (display && read_colour_value(*display, shown)) {
        for (int c = 0; c < 3; ++c)
            s.look.backdrop.color[c] = untonemap(s.tone_operator, s.exposure_ev, s.gamma, shown[c]);
        s.look.bloom.sky = false;
    }
    return s;
}

Bounds shot_framing_bounds(const Scene& scene, const TemplateShot& shot) {
    const size_t clip = size_t(std::max(shot.clip, 0));
    if (shot.clock != 1 || clip >= scene.clips.size()) return scene.bounds;
    const uint32_t count = shot_frame_count(shot);
    std::vector<float> times(count);
    // Uses the same clip times as shot_frame_pose, so the box is measured on the poses that will
    // be rendered.
    for (uint32_t i = 0; i < count; ++i) times[i] = clip_time_of(shot, i);
    return sampled_bounds(scene, clip, times);
}

// Follows the order of the names in aim_label: 1 to 6 shift up by one, while the two isometric
// aims, 7 and 8, use presets 0 and 1. A change to one list needs the other changed too.
int aim_view_preset(uint32_t aim) {
    switch (aim) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 4;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 7: return 0;
    case 8: return 1;
    default: return 2;
    }
}

OrbitPose shot_camera_pose(const TemplateShot& shot, const Bounds& bounds, bool z_up, float aspect, float scale,
                           const OrbitPose& pane) {
    OrbitPose pose = pane;
    // Aim 0 keeps the pane's own yaw and pitch, and the shot's angles are then added to them.
    if (shot.aim != 0) {
        const OrbitPose preset = view_preset_pose(aim_view_preset(shot.aim));
        pose.yaw = preset.yaw;
        pose.pitch = preset.pitch;
    }
    pose.yaw += shot.azimuth / kDegreesPerRadian;
    pose.pitch = std::clamp(pose.pitch + shot.elevation / kDegreesPerRadian, -kMaxPitch, kMaxPitch);
    if (scale > 0 && bounds.valid())
        pose.zoom = view_scale_ratio(bounds, z_up ? 1 : 0, pose.pitch, scale, aspect) *
                    std::clamp(shot.fill, 0.1f, 1.0f);
    const float radius = bounding_sphere(bounds);
    // The pivot is stored in multiples of the bounding radius, so one template suits models of
    // different sizes.
    pose.offset = Vec3{shot.pivot[0] * radius, shot.pivot[1] * radius, shot.pivot[2] * radius};
    return pose;
}

ShotFramePose shot_frame_pose(const TemplateShot& shot, const OrbitPose& base, bool orbit_flag, uint32_t frame) {
    ShotFramePose out;
    out.pose = base;
    const uint32_t n = shot_frame_count(shot);
    if (shot.path == 1 && n > 1) {
        const float turns = shot.turns > 0 ? shot.turns : 1.0f;
        // 120 frames over 2 turns give 60 per turn, so frame 60 is back at the start angle. Below,
        // the cap keeps the cast to uint32_t in range when turns is tiny.
        const double per_turn = std::max(1.0, std::round(double(n) / double(turns)));
        const uint32_t frames_per_turn = uint32_t(std::min(per_turn, 4294967295.0));
        const bool hold_light = shot.spin_lighting == 1;
        out.pose = turntable_pose(base, orbit_flag, frame, frames_per_turn, shot.reverse, hold_light);
    }
    if (shot.clock == 1) out.time = clip_time_of(shot, frame);
    return out;
}

}  // namespace tarnwick::dopus
