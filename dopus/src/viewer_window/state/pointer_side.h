// What the keyboard, the host's messages and the scene edits ask of the
// window's pointer side (the orbit and free cameras),
// in their terms; input/pointer_side.cpp answers through the history and
// the view's cameras.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct PaneHandles;
struct ViewCameras;
struct ViewerState;

// The free camera on or off, and whether it is on.
void set_free_camera(ViewerState& state, HWND window, bool on);
bool free_camera_on(const ViewerState& state);
// Key 0 of a model pane: the default view (40 degrees of field, 35 around,
// 25 up, distance 1, no pan), the model framed again, the frame loop started.
void reset_model_view(ViewerState& state, HWND window);
// The orbit's zoom (1 the framed view) and setting it, within 0.05 to 32.
float orbit_zoom(const ViewerState& state);
void set_orbit_zoom(ViewerState& state, HWND window, float zoom);
// Switches the turntable (only in a model pane; the panel's "Turntable"
// shows the state). Turning it on leaves the named viewpoint, returns from
// the free camera to the orbit and starts the frame loop; turning it off
// repaints.
void set_continuous_motion(ViewerState& state, HWND window, bool on);
// One tick of `dt` seconds: the orbit's target turns when the turntable
// wants frames. True while the turntable keeps the frame loop running (it is
// on in a model pane without the free camera), also when this tick did not
// turn. The step keeps the presentation card's speed and direction in
// `handles` and turns the orbit of `cameras` (the window's pane handles and
// view cameras) as `turn` (turntable_turn's) says.
struct TurntableTurn {
    bool holds = false;  // the turntable keeps the frame loop running
    bool turns = false;  // and turns at this tick (no glide, a drag or a capture waits)
    float speed = 0;     // the presentation card's, degrees per second
    bool reversed = false, z_up = false, lighting_turns = false;
};
TurntableTurn turntable_turn(const ViewerState& state);
bool turntable_step(const TurntableTurn& turn, PaneHandles& handles, ViewCameras& cameras, float dt);

}  // namespace tarnwick::dopus
