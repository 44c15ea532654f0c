// The transform gizmo on the picked scene object (or, with none picked, on
// the scene camera of the selected row: input/camera_gizmo.h): where it
// stands on screen, the press that starts a drag, every move of the drag (a
// move along an axis or in the view plane with placement snapping, a turn
// about an axis, a size change) and the settling of the scene after a step.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/drag_snap.h"
#include "tarnwick/ui/transform_gizmo.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct AnimWindowState;
class DisplayPanel;
struct PaneFrameState;
struct ViewerState;


// The gizmo of the picked object, else of the scene camera of the selected
// row, for the pane size.
GizmoFrame gizmo_frame(const ViewerState& s, HWND window);
// gizmo_rect (the gizmo's square on the pane) is declared in
// state/window_hooks.h, for the pane's repaints.
// The object drawn under pane point (x, y), -1 for none.
int32_t object_at_point(const ViewerState& s, HWND window, int32_t x, int32_t y);
// The same with the node the pointer's ray hit (-1 when it hit none).
int32_t object_at_point(const ViewerState& s, HWND window, int32_t x, int32_t y, int64_t& node);

// What the object's and the scene camera's gizmos share.
// The gizmo standing at world `centre` with handles along `axes`, each
// `length` long in the world, projected with the pane's view: not valid
// when the centre lies behind the view or no handle shows on screen.
GizmoFrame project_gizmo(const ViewerState& s, HWND window, const Vec3& centre, const Vec3 axes[3], float length);
// The turn of the drag to (x, y): the angle about the gizmo's origin since
// the press, within [-pi, pi], rounded to the turn step with `step_snap`,
// negated when the handle's world axis points against the view's forward.
float gizmo_turn_angle(const ViewerState& s, const Vec3& view_forward, int32_t x, int32_t y, bool step_snap);
// The world move of the drag to (x, y) on the gizmo of the press: the
// centre handle in the view plane, an axis handle along its world axis.
Vec3 gizmo_move_delta(const GizmoDragStart& g, const Camera& view, int32_t x, int32_t y);
// The centre handle's size factor for the drag to (x, y): e^1.25 for every
// 54 pixels right or up.
float gizmo_centre_size_factor(const GizmoDragStart& g, int32_t x, int32_t y);

// paint_pane_gizmo is declared in state/window_hooks.h, for the pane's
// paint.

// The start of a drag of `handle` of `frame` at (x, y), for the window's
// pointer's gizmo drag: the picked object's placement and world bounds, or
// with none picked the scene camera's start (input/camera_gizmo.h).
GizmoDragStart gizmo_drag_start(const ViewerState& s, const GizmoFrame& frame, int32_t handle, int32_t x, int32_t y);
// One move of the drag; true when the object's transform (the camera, the
// light) changed. `control` reverses the snapping setting.
bool drag_gizmo(ViewerState& s, HWND window, int32_t x, int32_t y, bool control);
// The scene's nodes placed again from the objects, the keyed ones posed
// over them at the playhead; true when any moved. True at once for a
// camera's or a light handle's drag. It writes the window's scene, pane
// frame, panel and animation records.
bool settle_gizmo_drag(ViewerState& s);
// The release (or the lost capture) of a gizmo drag: a scene camera's
// drag saves the animation and rebuilds the track rows, an object's drag
// settles; a light handle's drag is left to its own end. The handle goes.
void end_gizmo_drag(ViewerState& s);

// Snapping as the panel's snap bar sets it: on when its switch differs from
// `control` (Ctrl reverses the switch); step snapping when it is on and the
// step kind is chosen.
bool gizmo_snapping(const ViewerState& s, bool control);
bool gizmo_step_snapping(const ViewerState& s, bool control);

// The placement snapping's options: the snap bar's kinds (laid out as the
// solver's flag bits) and move step, or none when snapping is off.
SnapOptions gizmo_snap_options(const ViewerState& s, bool snapping_on);

}  // namespace tarnwick::dopus
