// The keyboard's and the host's view of the pointer side: the history keys
// with the modifier keys as they are held now, the free camera switch, the
// default view and the orbit's zoom.
#include "viewer_window/state/pointer_side.h"

#include <algorithm>

#include "viewer_window/history/history.h"
#include "viewer_window/input/pointer_state.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr float kMinZoom = 0.05f, kMaxZoom = 32.0f;

bool held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

bool handle_history_keys(ViewerState& s, HWND window, UINT virtual_key) {
    return handle_history_keys(s, window, virtual_key, held(VK_CONTROL), held(VK_SHIFT));
}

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
