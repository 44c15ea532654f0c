// The keyboard's and the host's view of the pointer side: the free camera
// switch, the default view and the orbit's zoom.
#include "viewer_window/state/pointer_side.h"

#include <algorithm>

#include "viewer_window/input/pointer_state.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

void set_free_camera(ViewerState& s, HWND window, bool on) {
    ViewCameras& v = s.view_cameras;
    if (on == v.free_camera) return;
    if (s.glide.active) finish_view_glide(s, window);
    if (on) {
        // The free camera starts where the orbit shows the view now.
        uint32_t w = 0, h = 0;
        pane_size(window, w, h);
        v.free_target = v.free_shown = current_view_pose(s, h > 0 ? float(w) / float(h) : 1.0f);
    }
    v.free_camera = on;
    start_frame_loop(s, window);
}

bool free_camera_on(const ViewerState& s) { return s.view_cameras.free_camera; }

void reset_model_view(ViewerState& s, HWND window) {
    // The glide starts from the view shown now and ends in the orbit.
    glide_to_orbit(s, window, OrbitPose{});
}

float orbit_zoom(const ViewerState& s) { return s.view_cameras.orbit_target.zoom; }

void set_orbit_zoom(ViewerState& s, HWND window, float zoom) {
    if (!(zoom > 0)) return;
    s.view_cameras.orbit_target.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    start_frame_loop(s, window);
}

}  // namespace tarnwick::dopus
