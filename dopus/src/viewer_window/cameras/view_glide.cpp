/*
 * Works out which camera the pane draws and moves it over time. The view cameras hold a shown pose
 * and a target for both the orbit and the free camera, and step_view_motion eases the shown one
 * along on a tick. A glide replaces that easing: start_view_glide stores two poses and switches
 * the free camera on, the ticks blend between them, and finish_view_glide puts the camera into the
 * mode the aim asked for. Rendering reads the shown poses, not the targets.
 */
#include "viewer_window/cameras/view_glide.h"

#include <algorithm>
#include <cmath>

#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr float kCameraTau = 0.06f;  // the shown camera's approach to its target, seconds

// The array order is x, y, z, yaw, pitch; take reads the same order back, so the two change
// together.
void put(float (&to)[5], const WalkPose& p) {
    to[0] = p.position.x, to[1] = p.position.y, to[2] = p.position.z, to[3] = p.yaw, to[4] = p.pitch;
}

WalkPose take(const float (&from)[5]) {
    WalkPose p;
    p.position = {from[0], from[1], from[2]};
    p.yaw = from[3];
    p.pitch = from[4];
    return p;
}

bool same_pose(const WalkPose& a, const WalkPose& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.yaw == b.yaw && a.pitch == b.pitch;
}

// A zero side counts as 1, so a window without a client area gives 1 / 1 = 1 and no division by
// zero.
float aspect_of(HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return float(std::max<uint32_t>(w, 1)) / float(std::max<uint32_t>(h, 1));
}

}  // namespace

void pane_size(HWND window, uint32_t& width, uint32_t& height) {
    RECT r{};
    width = height = 0;
    // The sizes are already 0 here, so a failed read reports 0 x 0.
    if (!window || !GetClientRect(window, &r)) return;
    int32_t w = int32_t(std::max<LONG>(r.right - r.left, 0)), h = int32_t(std::max<LONG>(r.bottom - r.top, 0));
    if (const ViewerState* s = viewer_state_of(window); s && s->content_kind == ContentKind::model) {
        int32_t pw = w, ph = h;
        s->display_panel.pane_area(w, h, pw, ph);
        w = pw;
        h = ph;
    }
    width = uint32_t(w);
    height = uint32_t(h);
}

Camera view_camera_before_near_fit(const ViewerState& s, uint32_t width, uint32_t height) {
    const bool z_up = s.scene.z_up != 0;
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));
    if (s.view_cameras.free_camera)
        return camera_from_walk_pose(s.scene.bounds, z_up, s.view_cameras.free_shown, s.camera_view.vertical_fov, 0);
    return fit_camera_to_bounds(s.scene.bounds, z_up, aspect, s.view_cameras.orbit_shown, s.camera_view.vertical_fov, 0);
}

Camera view_camera_for(const ViewerState& s, uint32_t width, uint32_t height) {
    // The near plane comes in to the nearest surface in view.
    const float aspect = float(width) / float(std::max<uint32_t>(height, 1));
    return with_fitted_near_plane(s, view_camera_before_near_fit(s, width, height), aspect);
}

PaneView pane_view_sized(const ViewerState& s, uint32_t width, uint32_t height) {
    PaneView view{width, height, {}};
    if (width && height) view.camera = view_camera_for(s, width, height);
    return view;
}

PaneView pane_view_of(const ViewerState& s, HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return pane_view_sized(s, w, h);
}

WalkPose current_view_pose(const ViewerState& s, float aspect) {
    if (s.view_cameras.free_camera) return s.view_cameras.free_shown;
    // The field is the one the glide aims use for their end pose, so a glide to the orbit already
    // shown gets equal poses and ends at once.
    return walk_pose_from_orbit_pose(s.scene.bounds, s.scene.z_up != 0, aspect, s.view_cameras.orbit_shown, kPaneFov);
}

void start_view_glide(ViewerState& s, HWND window, const GlideAim& aim) {
    Glide& glide = s.glide;
    ViewCameras& views = s.view_cameras;
    if (aim.orbit_target) views.orbit_target = *aim.orbit_target;
    const WalkPose& target = aim.target;
    // Read before free_shown and free_camera change below, since the current pose is worked out
    // from them.
    const WalkPose start = current_view_pose(s, aspect_of(window));
    put(glide.start, start);
    put(glide.end, target);
    views.free_target = views.free_shown = start;
    glide.progress = 0;
    s.pane_drag = Drag_None;
    glide.mode = aim.end_in_free_camera ? GlideEnd::FreeCamera : GlideEnd::Orbit;
    // Set before the comparison below, because finish_view_glide returns at once while no glide is
    // active.
    glide.active = true;
    // On for the glide's whole run, also toward the orbit; glide.mode remembers what the flag
    // becomes at the end.
    views.free_camera = true;
    if (same_pose(start, target))
        finish_view_glide(glide, views, s.frame_loop, window);
    else
        start_frame_loop(s.frame_loop, s.pane_frame, window);
    send_host_zoom(window, s);
}

void finish_view_glide(Glide& glide, ViewCameras& views, FrameLoop& loop, HWND window) {
    if (!glide.active) return;
    glide.active = false;
    const WalkPose target = take(glide.end);
    views.free_target = views.free_shown = target;
    views.free_camera = glide.mode == GlideEnd::FreeCamera;
    // The shown orbit jumps to its target, so no second easing motion follows the glide.
    if (!views.free_camera) views.orbit_shown = views.orbit_target;
    stop_frame_loop(loop);
    InvalidateRect(window, nullptr, TRUE);
}

GlideAim orbit_glide(const ViewerState& s, HWND window, const OrbitPose& orbit) {
    const WalkPose target =
        walk_pose_from_orbit_pose(s.scene.bounds, s.scene.z_up != 0, aspect_of(window), orbit, kPaneFov);
    return {target, false, orbit};
}

GlideAim scene_framing_glide(const ViewerState& s, HWND window) {
    OrbitPose framed = s.view_cameras.orbit_target;
    framed.zoom = 1;
    framed.offset = Vec3{};
    // During a glide free_shown is a pose partway along, so the angles then stay those of the
    // orbit target.
    if (s.view_cameras.free_camera && !s.glide.active) {
        // The angles of the free camera's view carry over into the orbit.
        framed.yaw = s.view_cameras.free_shown.yaw;
        framed.pitch = s.view_cameras.free_shown.pitch;
    }
    return orbit_glide(s, window, framed);
}

bool free_camera_in_use(const ViewerState& s) {
    return s.view_cameras.free_camera && (!s.glide.active || s.glide.mode == GlideEnd::FreeCamera);
}

GlideAim added_models_glide(const ViewerState& s, HWND window) {
    if (!free_camera_in_use(s)) return orbit_glide(s, window, OrbitPose{});
    const WalkPose framed =
        walk_pose_from_orbit_pose(s.scene.bounds, s.scene.z_up != 0, aspect_of(window), OrbitPose{}, kPaneFov);
    // The default orbit is handed over as the target here too, although the glide ends in the free
    // camera.
    return {framed, true, OrbitPose{}};
}

bool approach_one(float& progress, float dt) { return ease_progress(progress, dt, kCameraTau); }

bool step_view_motion(const Scene& scene, Glide& glide, ViewCameras& v, FrameLoop& loop, HWND window, float dt) {
    if (glide.active) {
        if (approach_one(glide.progress, dt)) {
            const WalkPose pose = blend_walk_poses(scene.bounds, scene.z_up != 0, take(glide.start),
                                                   take(glide.end), glide.progress);
            // Both are written, so the free camera's target does not lag behind the blended pose.
            v.free_target = v.free_shown = pose;
            return true;
        }
        // The tick that completes the progress places the exact end pose and still reports
        // movement.
        finish_view_glide(glide, v, loop, window);
        return true;
    }
    if (v.free_camera) return ease_walk_pose(v.free_shown, v.free_target, dt, kCameraTau);
    return ease_orbit_pose(v.orbit_shown, v.orbit_target, dt, kCameraTau);
}

}  // namespace tarnwick::dopus
