// The keyboard's and the host's view of the pointer side: the free camera
// switch, the default view and the orbit's zoom.
#include "viewer_window/state/pointer_side.h"

#include <algorithm>

#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

bool same_place(const WalkPose& a, const WalkPose& b) {
    return a.position.x == b.position.x && a.position.y == b.position.y && a.position.z == b.position.z &&
           a.yaw == b.yaw && a.pitch == b.pitch;
}

}  // namespace

void set_free_camera(ViewerState& s, HWND window, bool on) {
    if (s.content_kind != ContentKind::model) return;  // only a model's pane has a free camera
    ViewCameras& v = s.view_cameras;
    if (!on) s.camera_view.held_view = false;
    if (s.glide.active) finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
    if (on == v.free_camera) return;
    clear_hover_marker(s.pointer.pivot_hover, window);
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const float aspect = h > 0 ? float(w) / float(h) : 1.0f;
    const WalkPose pose = current_view_pose(s, aspect);
    if (!on) {
        // The orbit takes up the view where the free camera left it, not
        // where the orbit stood before the walk.
        const bool z_up = s.scene.z_up != 0;
        const WalkPose framed = walk_pose_from_orbit_pose(s.scene.bounds, z_up, aspect, v.orbit_shown, kPaneFov);
        if (!same_place(framed, pose))
            v.orbit_target = v.orbit_shown =
                orbit_pose_from_walk_pose(s.scene.bounds, z_up, aspect, pose, v.orbit_shown, kPaneFov);
    }
    start_view_glide(s, window, {pose, on});
    start_frame_loop(s.frame_loop, s.pane_frame, window);
}

bool free_camera_on(const ViewerState& s) { return s.view_cameras.free_camera; }

void reset_model_view(ViewerState& s, HWND window) {
    // The glide starts from the view shown now and ends in the orbit.
    start_view_glide(s, window, orbit_glide(s, window, OrbitPose{}));
}

float orbit_zoom(const ViewerState& s) { return s.view_cameras.orbit_target.zoom; }

void set_orbit_zoom(ViewerState& s, HWND window, float zoom) {
    if (!(zoom > 0)) return;
    s.view_cameras.orbit_target.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    start_frame_loop(s.frame_loop, s.pane_frame, window);
}

}  // namespace tarnwick::dopus
