#include "viewer_window/cameras/camera_view_zoom.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

float next_camera_zoom(float factor, float x) {
    const float f = std::clamp(factor * x, kLeastCameraZoom, kMostCameraZoom);
    return std::fabs(f - 1) <= 0.02f ? 1.0f : f;
}

bool camera_view_zoom(ViewerState& s, HWND window, float x) {
    CameraViewState& v = s.camera_view;
    DisplayPanel& panel = s.display_panel;
    const int32_t k = shown_camera_track(s);
    if (k < 0) return false;
    // The factor is that of the view shown: its field against the camera's
    // own lens while the view is this camera's, so any other way back to the
    // camera (which shows its own lens) starts it again at 1.
    float kept = 1;
    if (v.chosen_scene_camera == k) {
        const float own = fov_from_focal_length(camera_at(s.animation.cameras, s.animation.tracks, k,
                                                          float(s.anim_time)).lens_mm);
        const double shown = std::tan(double(v.vertical_fov) / 2);
        if (shown > 0 && std::isfinite(shown)) kept = float(std::tan(double(own) / 2) / shown);
        if (!std::isfinite(kept) || !(kept > 0)) kept = 1;
    }
    const float f = std::isfinite(x) && x > 0 ? next_camera_zoom(kept, x) : kept;
    v.pending_zoom = f;
    v.pending_zoom_camera = k;
    // A glide still running would carry the view off the camera again: it
    // ends at its target first.
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
    if (!look_through_camera(v, s.view_cameras, panel, camera_look_of(s, window))) return false;
    // Looking through narrows the lens for a factor above 1; a factor below
    // 1 widens it by the same rule, so the wheel turned out is seen at once.
    if (f < 1 && s.animation.cameras[size_t(k)].projection != 1) {
        const float fov = float(2 * std::atan(std::tan(double(v.vertical_fov) / 2) / double(f)));
        panel.set_lens(fov);
        v.vertical_fov = v.lens_fov = fov;
    }
    if (window) {
        start_frame_loop(s.frame_loop, s.pane_frame, window);
        InvalidateRect(window, nullptr, FALSE);
    }
    return true;
}

}  // namespace tarnwick::dopus
