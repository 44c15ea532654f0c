// What the viewer window keeps of the pointer and of the model view's two
// cameras: the orbit camera and the free camera, each as a target (where
// input puts it) and a shown copy (what the pane renders, moved toward the
// target by the view-motion tick); the drag in progress with the view saved
// at its press; the double-click detector; the grab probe of an orbit press;
// the wheel's repeat filter; and the start state of a gizmo drag.
#pragma once

#include <cstdint>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/ui/transform_gizmo.h"
#include "viewer_window/state/pivot_hover_state.h"
#include "viewer_window/state/request_timing.h"

namespace tarnwick::dopus {

// The limits of the orbit's and the picture's zoom (1 the framed view).
inline constexpr float kMinZoom = 0.05f, kMaxZoom = 32.0f;

// Drag modes (ViewerState::pane_drag).
enum PaneDrag : int32_t {
    Drag_None = 0,
    Drag_Image_Pan = 1,
    Drag_Image_Exposure = 2,
    Drag_Image_Zoom_Rect = 3,
    Drag_Orbit = 4,
    Drag_Free_Look = 5,
    Drag_Free_Pan = 6,
    Drag_Light_Aim = 7,
    Drag_Free_Walk = 8,
    Drag_Region = 9,
    Drag_Pose = 10,
    Drag_Gizmo = 11,
    Drag_Dock_Resize = 12,
    Drag_Part = 13,
    Drag_Panel_Scrub = 14,
    Drag_Panel_Content = 15,
    Drag_Rig_Landmark = 16,
    Drag_Brush = 17,
    Drag_View_Pan = 18,
    Drag_Track_Pan = 19,
    Drag_Track_Orbit = 20,
};

// Modes that move the camera (the fresh-drag rule and a scene camera's view
// apply to them).
inline bool is_orbit_type_drag(int32_t mode) {
    return mode == Drag_Orbit || mode == Drag_Free_Look || mode == Drag_Free_Pan || mode == Drag_Free_Walk ||
           mode == Drag_View_Pan || mode == Drag_Track_Pan || mode == Drag_Track_Orbit;
}

struct ViewCameras {
    OrbitPose orbit_target, orbit_shown;
    WalkPose free_target, free_shown;
    bool free_camera = false;
};

// The latency probe of an orbit press: closed by the first interactive
// frame after it.
struct GrabProbe {
    bool waiting = false;
    uint32_t press_message_time = 0;
    uint32_t press_tick = 0;
    double press_time = 0;
    double moved_frame_time = 0;
    bool started = false;
    double moved_frame_ms = 0;
    int32_t moved_frame_samples = 0;
    int32_t travel = 0;
    uint64_t after_request = 0;  // the pane's last request before the press
    // The pane's request timing at the press, completed when the render that
    // was in flight then (request `after_request`) comes back.
    RequestTiming timing;
};

// The gizmo's place on screen: its layout, the unit world direction of
// each handle, the world pivot and the world length 54 pixels show.
struct GizmoFrame {
    ui::GizmoLayout layout;
    Vec3 world_axes[3];
    Vec3 centre;
    float world_per_54px = 0;
    bool valid = false;
};

// The start of a gizmo drag.
struct GizmoDragStart {
    int32_t handle = -1;
    int32_t x = 0, y = 0;
    float angle = 0;
    int32_t object = -1;
    Vec3 t, s{1, 1, 1};
    Vec4 r{0, 0, 0, 1};
    Bounds bounds;  // the object's world bounds at the press
    GizmoFrame frame;  // the gizmo at the press
    // A scene camera's drag (no object picked): its index (-1 none) and
    // the camera at the playhead at the press.
    int32_t camera = -1;
    AnimCamera camera_start;
};

struct PointerState {
    int32_t anchor_x = 0, anchor_y = 0;
    int32_t dock_height_at_press = 0;  // the timeline dock's height when its resize began
    int32_t last_x = 0, last_y = 0;
    // The view at the press.
    OrbitPose saved_orbit;
    WalkPose saved_free;
    float saved_pan_x = 0, saved_pan_y = 0, saved_scale = 0, saved_ev = 0;
    bool fresh = false;
    int32_t travel = 0;
    int32_t pending_release = 0;  // 0, WM_RBUTTONUP or WM_MBUTTONUP
    bool inside = false, tracking = false;
    // The panel's rails and bars show while this is set: from the first
    // move over the window until the pointer leaves it, and before the
    // pointer was ever heard of (a window opens under it).
    bool rail_flag = true;
    uint32_t release_time = 0;
    bool click_on_empty = false, double_click_on_empty = false;
    int32_t press_x = 0, press_y = 0;
    // The previous left press (time 0: none).
    uint32_t click_time = 0;
    int32_t click_x = 0, click_y = 0;
    int32_t hovered_handle = -1;
    PivotHover pivot_hover;
    // A region drag: the handle it pulls (1 to 8 the corners and edge
    // middles clockwise from the top left, 9 the whole rectangle) and the
    // rectangle at the press in pane pixels.
    int32_t region_handle = 0;
    int32_t region_start[4] = {0, 0, 0, 0};
    // The region's handle under the resting pointer (1 to 8), lit by the
    // region's paint; 0 inside the region, off it or without one.
    int32_t hovered_region_handle = 0;
    GrabProbe probe, last_probe;
    // The previous wheel notch.
    bool wheel_stored = false;
    uint32_t wheel_time = 0, wheel_message = 0;
    uintptr_t wheel_wparam = 0;
    intptr_t wheel_lparam = 0;
    // The edit tool: the picked object (-1 none) and the gizmo's mode (a
    // ui::gizmo_modes value).
    int32_t picked_object = -1;
    int32_t gizmo_mode = ui::gizmo_modes::kMove;
    // Snapping of its drags is the panel's snap bar (DisplayPanel::snap).
    GizmoDragStart gizmo;
};

}  // namespace tarnwick::dopus
