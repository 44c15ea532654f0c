// The transform gizmo the edit tool puts over the picked object: its screen
// layout, its painting on a canvas, its hit test and the two measurements a
// drag is turned into. The window projects the pivot and three axis points
// and hands the screen vectors here; it owns the object, the mode, the
// hovered and dragged handle and the transform edit.
//
// Modes: 0 "Move" (three arrows 0-2 and a centre ring 3), 1 "Turn" (three
// rings 0-2 about X, Y, Z; no centre), 2 "Size" (three stems with square
// ends 0-2 and a centre square 3).
#pragma once

#include <cstdint>
#include <string>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

// The gizmo's modes, as the edit tool's Move, Turn and Size.
namespace gizmo_modes {
enum : int32_t {
    kMove = 0,
    kTurn = 1,
    kSize = 2,
};
}  // namespace gizmo_modes

struct GizmoLayout {
    float origin_x = 0, origin_y = 0;           // the projected pivot, pane pixels
    float axis_dx[3] = {0, 0, 0}, axis_dy[3] = {0, 0, 0};  // origin to each axis tip
    uint8_t valid = 0;                          // 0: nothing painted, nothing hit
};

// The longest axis of a layout, in pixels.
inline constexpr float kGizmoAxisPixels = 54;

// The three unscaled screen vectors scaled by one factor so that the longest
// is 54 px; not valid when all are zero or the longest is not finite.
GizmoLayout gizmo_layout(float origin_x, float origin_y, const float dx[3], const float dy[3]);
// The colour with its alpha kept for the active handle, times 0.8 otherwise.
Color gizmo_handle_color(Color color, bool active);
// Paints the gizmo; nothing for an invalid layout. `active_handle` is the
// dragged handle, else the hovered one, -1 none.
void paint_gizmo(Canvas& canvas, const GizmoLayout& layout, int32_t mode, int32_t active_handle);
// The handle under (x, y): 0-2 an axis or ring, 3 the centre, -1 none.
int32_t gizmo_hit(const GizmoLayout& layout, int32_t mode, float x, float y);
// atan2 of the point about the origin, radians.
float gizmo_drag_angle(const GizmoLayout& layout, float x, float y);
// The movement from (x0, y0) to (x, y) along the axis's screen vector, in
// whole axis lengths; 0 for an invalid layout, handle -1 or 3, or an axis of
// no length.
float gizmo_axis_drag(const GizmoLayout& layout, int32_t handle, float x0, float y0, float x, float y);
// The colour of axis 0 (X), 1 (Y) or 2 (Z); X for any other.
Color gizmo_axis_color(int32_t axis);
// An arrowhead pointing along (ax, ay) with its point at the tip, `length`
// long and `half_width` wide at its base; nothing for a zero direction.
void paint_arrowhead(Canvas& canvas, float tip_x, float tip_y, float ax, float ay, float length, float half_width,
                     Color colour);
// "Move", "Turn" or "Size"; any mode but 1 and 2 is "Move".
std::wstring gizmo_mode_label(int32_t mode);

}  // namespace tarnwick::ui
