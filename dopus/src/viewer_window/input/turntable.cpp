#include "viewer_window/input/turntable.h"

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/capture/capture_window.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// On in a model pane whose orbit camera is shown: the frame loop runs for
// it, turning or waiting for a drag or a capture to end.
bool turntable_holds_loop(const ViewerState& s) {
    return s.handles.turntable_on && s.content_kind == ContentKind::model && !s.view_cameras.free_camera;
}

}  // namespace

void set_continuous_motion(ViewerState& s, HWND window, bool on) {
    if (s.content_kind != ContentKind::model) return;
    PaneHandles& h = s.handles;
    s.display_panel.set_turntable(on);
    if (on == h.turntable_on) return;
    h.turntable_on = on;
    if (!on) {
        if (window) InvalidateRect(window, nullptr, TRUE);
        return;
    }
    // The turntable turns the orbit: the view leaves a named viewpoint and
    // the free camera.
    leave_camera_view(s.camera_view);
    if (free_camera_on(s)) set_free_camera(s, window, false);
    if (window) start_frame_loop(s.frame_loop, s.pane_frame, window);
}

bool continuous_motion_on(const ViewerState& s) { return s.handles.turntable_on; }

bool wants_continuous_frames(const ViewerState& s) {
    return turntable_holds_loop(s) && s.pane_drag != Drag_Orbit && capture_slot_free(s);
}

bool turntable_step(const ViewerState& s, PaneHandles& h, ViewCameras& cameras, float dt) {
    if (!turntable_holds_loop(s)) return false;
    if (s.glide.active || !wants_continuous_frames(s)) return true;
    const DisplayPanel& p = s.display_panel;
    h.turntable_speed = p.turntable_speed();
    h.turntable_reversed = p.cc.turn_reverse && p.cc.turn_reverse->on;
    // The lighting stays with the view (its yaw follows the orbit) unless
    // it is to turn with the model.
    spin_orbit_pose(cameras.orbit_target, s.scene.z_up != 0, h.turntable_reversed, h.turntable_speed, dt,
                    p.lighting_turns_with_model());
    return true;
}

}  // namespace tarnwick::dopus
