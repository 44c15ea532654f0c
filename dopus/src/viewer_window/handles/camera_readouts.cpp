/*
 * Resolves scene cameras from typed text or from a pane position, and rewrites a camera's frame
 * and lens for zooming. The lookups only read the window's state and answer with an index into the
 * animation's camera list, -1 meaning none. The zoom works on the caller's camera alone and leaves
 * it untouched when it refuses its input.
 */
#include "viewer_window/handles/camera_readouts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/script/controls.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kMarkerPixels2 = 144;  // 12 pixels, squared

}  // namespace

int32_t find_camera(const ViewerState& s, std::string_view name, std::string& error) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (script::words_match(cameras[i].name, name)) return int32_t(i);
    // Names are tried first, so a camera named "2" wins over index 2. Numbers count from 0 and
    // must fill the whole text: "2x" or an overflowing number falls through to the error.
    if (!name.empty() && name.front() >= '0' && name.front() <= '9') {
        uint64_t n = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), n);
        if (ec == std::errc{} && end == name.data() + name.size() && n < cameras.size()) return int32_t(n);
    }
    error = "no camera is called " + std::string(name) + "; list cameras names them";
    return -1;
}

std::string chosen_camera_name(const ViewerState& s) {
    const int32_t c = s.camera_choice;
    if (c < 0 || size_t(c) >= s.animation.cameras.size()) return {};
    return s.animation.cameras[size_t(c)].name;
}

int32_t pick_camera_marker(const ViewerState& s, uint32_t width, uint32_t height, float x, float y) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    if (s.content_kind != ContentKind::model || cameras.empty() || width == 0 || height == 0) return -1;
    const Camera view = view_camera_for(s, width, height);
    const int32_t shown = shown_camera_track(s);
    int32_t best = -1;
    float best_d2 = kMarkerPixels2;
    for (size_t i = 0; i < cameras.size(); ++i) {
        // The camera looked through has its eye at the viewpoint, so it is no target.
        if (int32_t(i) == shown) continue;
        const AnimCamera c = camera_at(cameras, s.animation.tracks, int32_t(i), float(s.anim_time));
        float px = 0, py = 0;
        if (!project_to_pixel(view, width, height, c.eye, px, py)) continue;
        const float d2 = (px - x) * (px - x) + (py - y) * (py - y);
        // Squared distances avoid a root; the strict comparison excludes a marker exactly 12
        // pixels away.
        if (d2 < best_d2) best_d2 = d2, best = int32_t(i);
    }
    return best;
}

void apply_camera_zoom(Camera& camera, uint32_t width, uint32_t height, float factor) {
    // NaN counts as "not one" and is stopped by !(factor > 0).
    if (!zoom_is_not_one(factor) || width == 0 || height == 0 || !(factor > 0) || !std::isfinite(factor)) return;
    // For 800 x 600, factor 2 gives h = 1, a 1600 x 1200 frame and tile offset (400, 300); factor
    // 0.5 gives h = 2 and keeps 800 x 600.
    const double h = std::max(1.0 / double(factor), 1.0);
    const double wide = std::round(double(width) * factor * h), tall = std::round(double(height) * factor * h);
    // A frame past 2^24 pixels a side is no frame a renderer could make.
    if (wide > double(1 << 24) || tall > double(1 << 24)) return;
    const uint32_t w2 = std::max(width, uint32_t(wide));
    const uint32_t h2 = std::max(height, uint32_t(tall));
    camera.frame_width = w2;
    camera.frame_height = h2;
    camera.tile_x = (w2 - width) / 2;
    camera.tile_y = (h2 - height) / 2;
    // At factor 0.5, v = 600 / 300 = 2; at factor 2 it is 1. Above 1 it only makes up for rounding
    // the frame height. Perspective scales the half angle's tangent, since image height is not
    // linear in the angle.
    const double v = double(h2) / (double(height) * factor);
    if (camera.projection == 1)
        camera.view_half_height = float(double(camera.view_half_height) * v);
    else
        camera.fov_y_radians = float(2 * std::atan(std::tan(double(camera.fov_y_radians) / 2) * v));
}

}  // namespace tarnwick::dopus
