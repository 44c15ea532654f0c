// The transform gizmo on a scene camera: with no object picked, the camera
// whose row is selected carries the gizmo at its eye, its handles along
// the camera's right, true up and backward directions. "Move" carries eye
// and aim together, "Turn" swings the aim about a handle's axis round the
// eye, "Size" changes the lens. A moved camera is keyed at the playhead
// when it is animated or Auto key is on, else the camera itself moves; the
// release saves the animation. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "tarnwick/anim/anim_document.h"
#include "viewer_window/state/pointer_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The lens limits of a size drag, in millimetres.
inline constexpr float kGizmoLensMin = 8, kGizmoLensMax = 400;

// The scene camera that carries the gizmo: the camera of the selected row
// (one of the first eight) when no object is picked, the camera exists and
// the view does not look through it; -1 otherwise.
int32_t gizmo_camera_index(const ViewerState& s);

// The gizmo of that camera for the pane size: at its eye at the playhead,
// each handle max(1e-4, scene radius) x 0.175 long; not valid without one.
GizmoFrame camera_gizmo_frame(const ViewerState& s, HWND window);

// What the press of a gizmo handle with no object picked drags: the
// gizmo's camera (-1 without one) and, with one, that camera at the
// playhead.
struct CameraGizmoStart {
    int32_t camera = -1;
    AnimCamera start;
};
CameraGizmoStart camera_gizmo_start(const ViewerState& s);

// One move of a scene camera's gizmo drag to (x, y), measured from the
// press; `control` reverses the snapping setting. The camera the drag
// moves the gizmo's camera to (place_camera stores it); nothing when the
// camera is gone or the step leaves it where it stands.
std::optional<AnimCamera> camera_gizmo_move(const ViewerState& s, HWND window, int32_t x, int32_t y, bool control);

// The release: the animation is saved, the track rows follow, and the
// drag's camera goes.
void end_camera_gizmo_drag(ViewerState& s);

}  // namespace tarnwick::dopus
