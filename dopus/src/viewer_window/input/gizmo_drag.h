// The transform gizmo on the picked scene object: where it stands on
// screen, the press that starts a drag, every move of the drag (a move
// along an axis or in the view plane with placement snapping, a turn about
// an axis, a size change) and the settling of the scene after a step.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tarnwick/base/vec.h"
#include "composition/objects/object_rows.h"
#include "tarnwick/scene/drag_snap.h"
#include "ui/transform_gizmo.h"
#include "viewer_window/input/pointer_state.h"

namespace tarnwick::dopus {

struct ViewerState;


// The world bounds of object `index`: its rows' node bounds carried by the
// nodes' placements; invalid when it draws nothing.
Bounds object_world_bounds(const ViewerState& s, int32_t index);
// The same with the object list's row table already built.
Bounds object_world_bounds(const ViewerState& s, int32_t index, const RowTable& table);
// The world bounds of those rows of the composed scene (rows past its nodes
// and nodes without bounds add nothing).
Bounds rows_world_bounds(const ViewerState& s, std::span<const uint64_t> rows);
// The gizmo of the picked object for the pane size.
GizmoFrame gizmo_frame(const ViewerState& s, HWND window);
// Origin +-72 px; empty without a gizmo.
RECT gizmo_rect(const ViewerState& s, HWND window);
// The object drawn under pane point (x, y), -1 for none.
int32_t object_at_point(const ViewerState& s, HWND window, int32_t x, int32_t y);
// The same with the node the pointer's ray hit (-1 when it hit none).
int32_t object_at_point(const ViewerState& s, HWND window, int32_t x, int32_t y, int64_t& node);

// Paints the picked object's gizmo over the pane (the dragged handle, else
// the hovered one, drawn active).
void paint_pane_gizmo(const ViewerState& s, HWND window, ui::Canvas& canvas);

// Records the start of a drag of `handle` at (x, y).
void begin_gizmo_drag(ViewerState& s, const GizmoFrame& frame, int32_t handle, int32_t x, int32_t y);
// One move of the drag; true when the object's transform changed.
// `control` reverses the snapping setting.
bool drag_gizmo(ViewerState& s, HWND window, int32_t x, int32_t y, bool control);
// The scene's nodes placed again from the objects; true when any moved.
bool settle_gizmo_drag(ViewerState& s);

// The placement snapping's options: the window's kinds (the solver's flag
// bits), or none when snapping is off.
SnapOptions gizmo_snap_options(const ViewerState& s, bool snapping_on);

}  // namespace tarnwick::dopus
