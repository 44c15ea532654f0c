/*
 * Moves the edited scene camera towards or away from its aim and carries the change through the
 * document. The camera is read as posed at the current time, moved, and placed back before the
 * save, the row sync and the view update, which follow from the placed camera.
 */
#include "viewer_window/input/scene_camera_dolly.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

bool dolly_scene_camera(ViewerState& s, HWND window, float factor) {
    const int32_t k = camera_under_edit(s);
    if (k < 0 || !(factor > 0)) return false;
    AnimCamera camera = camera_at(s.animation.cameras, s.animation.tracks, k, float(s.anim_time));
    const Vec3 aim = camera_aim_point(s.scene, camera);
    const Vec3 away = vec::sub(camera.eye, aim);
    const float d = vec::length(away);
    // An eye on its aim has no direction to move along, so it stays put, yet the steps below still
    // run.
    if (d > 0 && std::isfinite(d)) {
        const float radius = s.scene.bounds.valid() ? bounding_sphere(s.scene.bounds) : 0;
        const float nearest = std::max(1e-4f, 0.001f * radius);
        // With radius 50 the limit is 0.05: distance 10 at factor 2 becomes 5, but 0.06 stops at
        // 0.05.
        const float to = std::max(nearest, d / factor);
        if (std::isfinite(to)) camera.eye = vec::add(aim, vec::mul(away, to / d));
    }
    place_camera(s.animation, s.display_panel.auto_key_on(), s.anim_time, k, camera);
    save_animation(s);
    sync_track_rows(s);
    look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, window));
    if (window) {
        start_frame_loop(s.frame_loop, s.pane_frame, window);
        InvalidateRect(window, nullptr, FALSE);
    }
    return true;
}

}  // namespace tarnwick::dopus
