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

TurntableTurn turntable_turn(const ViewerState& s) {
    TurntableTurn t;
    t.holds = turntable_holds_loop(s);
    if (!t.holds) return t;
    t.turns = !s.glide.active && wants_continuous_frames(s);
    if (!t.turns) return t;
    const DisplayPanel& p = s.display_panel;
    t.speed = p.turntable_speed();
    t.reversed = p.cc.turn_reverse && p.cc.turn_reverse->on;
    t.z_up = s.scene.z_up != 0;
    t.lighting_turns = p.lighting_turns_with_model();
    return t;
}

bool turntable_step(const TurntableTurn& t, PaneHandles& h, ViewCameras& cameras, float dt) {
    if (!t.holds) return false;
    if (!t.turns) return true;
    h.turntable_speed = t.speed;
    h.turntable_reversed = t.reversed;
    // The lighting stays with the view (its yaw follows the orbit) unless
    // it is to turn with the model.
    spin_orbit_pose(cameras.orbit_target, t.z_up, h.turntable_reversed, h.turntable_speed, dt, t.lighting_turns);
    return true;
}

}  // namespace tarnwick::dopus
