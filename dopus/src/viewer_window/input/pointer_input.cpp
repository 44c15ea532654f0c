#include "viewer_window/cameras/camera_view_zoom.h"
#include "viewer_window/capture/sprite_snap.h"
#include "viewer_window/input/pointer_input.h"
#include "viewer_window/scene_edits/add_objects.h"


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/viewer/record_flush.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/anim/auto_keys.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/capture/host_status.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/pane_drags.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/pane_cursor.h"
#include "viewer_window/input/pane_pick.h"
#include "viewer_window/input/region_rect.h"
#include "viewer_window/input/scene_camera_dolly.h"
#include "viewer_window/open/raw_layout_open.h"
#include "viewer_window/open/shell_opens.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/panel_raster.h"
#include "viewer_window/pane/picture_panel.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/pane/view_operations.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/scene_edits/attach_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/state/pointer_side.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/state/window_proc.h"
#include "viewer_window/timeline/track_rows_window.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

constexpr float kTurnPerPixel = 0.0075f;  // radians
constexpr uint32_t kWheelRepeatMs = 50;

int32_t x_of(LPARAM l) { return int32_t(int16_t(LOWORD(l))); }
int32_t y_of(LPARAM l) { return int32_t(int16_t(HIWORD(l))); }

bool shows_content(const ViewerState& s) { return s.content_kind == ContentKind::picture || s.content_kind == ContentKind::model; }

bool parent_on_other_thread(HWND window) {
    HWND parent = GetParent(window);
    return parent && GetWindowThreadProcessId(parent, nullptr) != GetCurrentThreadId();
}

// A parent on this thread (the file manager's lister) moves the focus
// itself; one on another thread does not, so the press takes it.
void claim_focus(HWND window) {
    if (parent_on_other_thread(window)) claim_keyboard_focus(window);
}

// The press's view, kept in `p` (the window's pointer): camera drags are
// measured from it.
void save_view(const ViewCameras& cameras, const ImageFit& fit, PointerState& p) {
    p.saved_orbit = cameras.orbit_target;
    p.saved_free = cameras.free_target;
    p.saved_pan_x = fit.offset_x;
    p.saved_pan_y = fit.offset_y;
    p.saved_scale = fit.scale;
    p.saved_ev = fit.ev;
}

// The pane renderer is asked for the view at the next paint.
void send_view_to_pane(HWND window) { InvalidateRect(window, nullptr, FALSE); }

// The start of a camera drag of mode `pane_drag`; the records are the
// window's (s.pointer, s.view_cameras, s.pane_frame, s.frame_loop).
void begin_camera_drag(int32_t pane_drag, PointerState& p, ViewCameras& cameras, PaneFrameState& frame,
                       FrameLoop& loop) {
    if (pane_drag == Drag_Orbit) {
        cameras.orbit_shown = cameras.orbit_target;
        p.probe = GrabProbe{};
        p.probe.waiting = p.probe.started = true;
        p.probe.press_message_time = uint32_t(GetMessageTime());
        p.probe.press_tick = GetTickCount();
        p.probe.press_time = now_seconds();
        p.probe.after_request = frame.request_counter;
        if (frame.timing_request == p.probe.after_request) p.probe.timing = frame.timing;
    } else {
        cameras.free_shown = cameras.free_target;
    }
    stop_frame_loop(loop);
    p.fresh = true;
    p.travel = 0;
    start_moving_samples(frame);
}

void end_handle_drag(ViewerState& s) {
    if (s.pane_drag == Drag_Pose) end_pose_drag(s);
    if (s.pane_drag == Drag_Brush) end_brush_stroke(s, s.hwnd);
    if (end_scene_camera_drag(s.handles.camera_drag))
        save_animation(s);
    if (s.handles.aimed_light >= 0) auto_key_rig_lights(s);
    s.handles.aimed_light = -1;
    s.handles.dragged_landmark = -1;
    s.handles.light_handle.index = -1;
}

void stamp_release(PointerState& p) {
    const uint32_t now = GetTickCount();
    p.release_time = now ? now : 1;
}

// The window's drag mode and pointer after any drag.
void end_drag(int32_t& pane_drag, PointerState& p, HWND window) {
    pane_drag = Drag_None;
    p.fresh = false;
    p.probe.waiting = false;
    if (GetCapture() == window) ReleaseCapture();
}

// The nearest placed landmark within 12 pixels of (x, y), 12 itself
// included; of two at the same distance the lower index. -1 for none.
int32_t pick_rig_landmark(const ViewerState& s, uint32_t w, uint32_t h, int32_t x, int32_t y) {
    if (w == 0 || h == 0) return -1;
    const Camera camera = view_camera_for(s, w, h);
    int32_t best = -1;
    float best_d2 = 144;
    for (int32_t i = 0; i < kLandmarkCount; ++i) {
        const RigLandmark& m = s.handles.landmarks[size_t(i)];
        Vec3 point = m.point;
        const bool placed = s.rig.fitting ? fitting_guide_point(s, i, point) : m.placed;
        float px = 0, py = 0;
        if (!placed || !project_to_pixel(camera, w, h, point, px, py)) continue;
        const float d2 = (px - float(x)) * (px - float(x)) + (py - float(y)) * (py - float(y));
        if (d2 <= best_d2 && (best < 0 || d2 < best_d2)) best = i, best_d2 = d2;
    }
    return best;
}

// The pane's own handles after the gizmo: a landmark of the manual rig
// (without modifiers), then a rig-light handle (not while the next click
// sets the orbit centre). True when one took the press, which changes the
// window's handles, pane drag, frame state and display panel.
bool begin_handle_drag(ViewerState& s, HWND window, int32_t x, int32_t y, bool modifier) {
    PaneHandles& handles = s.handles;
    int32_t& pane_drag = s.pane_drag;
    PaneFrameState& frame = s.pane_frame;
    DisplayPanel& panel = s.display_panel;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    // Guides placed by hand are dragged as the landmarks are.
    if (!modifier && (handles.manual_rig || s.rig.fitting)) {
        const int32_t mark = pick_rig_landmark(s, w, h, x, y);
        if (mark >= 0) {
            if (s.rig.fitting) take_fitting_guides(s.rig.guides, handles);
            handles.dragged_landmark = mark;
            pane_drag = Drag_Rig_Landmark;
            start_moving_samples(frame);
            return true;
        }
    }
    if (handles.pick_pivot) return false;
    const int32_t light = pick_rig_handle(s, w, h, float(x), float(y));
    if (light < 0) return false;
    // The automatic rig has no lights to aim: the grabbed light is one of
    // the panel's own from here on.
    if (!panel.lighting.rig.master) seed_panel_light_rig(s.scene, s.view_cameras, panel);
    handles.aimed_light = light;
    panel.select_rig_light(light);
    pane_drag = Drag_Light_Aim;
    start_moving_samples(frame);
    float hx = 0, hy = 0;
    Vec2 pinned;
    // A handle standing on the light itself aims it at the pointer at once.
    if (rig_light_handle(s, light, pane_view_sized(s, w, h), hx, hy, pinned) && pinned.x == 0 && pinned.y == 0)
        if (const std::optional<LightAim> aim = light_aim_at(s, window, light, x, y))
            aim_panel_light(panel, frame, window, light, *aim);
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

// A handle point of the picked light within 9 pixels starts its drag.
bool begin_light_point_drag(ViewerState& s, HWND window, int32_t x, int32_t y) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const int32_t index = pick_light_handle_point(s, w, h, float(x), float(y));
    if (index < 0) return false;
    const std::vector<LightHandlePoint> points = light_handle_points(s, w, h);
    // A pending edit becomes its own step before the drag starts.
    commit_history_step(s);
    begin_light_handle_drag(s.objects, s.handles.light_handle, s.pointer.picked_object, index, points[size_t(index)], x, y);
    s.pane_drag = Drag_Gizmo;
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

// The orbit turns about the model point under (x, y); false when the ray
// misses the model.
bool pivot_click(ViewerState& s, HWND window, int32_t x, int32_t y) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0 || s.scene.indices.empty()) return false;
    const Ray ray = camera_ray_through_pixel(view_camera_for(s, w, h), w, h, float(x), float(y));
    Vec3 point;
    if (!ray_hit_point(s.scene, ray, point)) return false;
    ViewCameras& v = s.view_cameras;
    v.free_camera = false;
    v.orbit_target = orbit_about_point(v.orbit_target, point, s.scene.bounds, s.scene.z_up != 0,
                                       float(w) / float(h), kPaneFov);
    start_frame_loop(s.frame_loop, s.pane_frame, window);
    return true;
}

// A right or middle press in weight painting turns the view (the brush
// keeps the left button): Shift with the orbit camera pans the free camera;
// the release that belongs to the press ends the drag.
bool start_paint_orbit(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam, int32_t release) {
    if (!s.weight_painting || s.content_kind != ContentKind::model || s.pane_drag != Drag_None) return false;
    claim_focus(window);
    const bool shift = (wparam & MK_SHIFT) != 0;
    if (shift && !s.view_cameras.free_camera) set_free_camera(s, window, true);
    PointerState& p = s.pointer;
    SetCapture(window);
    save_view(s.view_cameras, s.image_fit, s.pointer);
    p.anchor_x = p.last_x = p.press_x = x_of(lparam);
    p.anchor_y = p.last_y = p.press_y = y_of(lparam);
    s.pane_drag = s.view_cameras.free_camera ? (shift ? Drag_Free_Pan : Drag_Free_Look) : Drag_Orbit;
    begin_camera_drag(s.pane_drag, s.pointer, s.view_cameras, s.pane_frame, s.frame_loop);
    p.pending_release = release;
    return true;
}

// WM_PRINTCLIENT: the pane painted into the caller's context at the pane's
// size.
bool print_client(ViewerState& s, HWND window, HDC target) {
    int32_t width = 0, height = 0;
    if (!target || !client_size(window, width, height)) return false;
    if (!compose_pane_frame(s, window, width, height, GetTickCount64())) return false;
    BitBlt(target, 0, 0, width, height, s.pane_dcs[0].dc, 0, 0, SRCCOPY);
    return true;
}

// --- presses ---

// The docked timeline takes the height the pointer drags its top edge to;
// the pane above it follows at the next layout (the caller tells the host
// the zoom and repaints).
void resize_timeline_dock(DisplayPanel& panel, const PointerState& p, int32_t y) {
    panel.timeline_user_height = std::max(0, p.anchor_y + p.dock_height_at_press - y);
}

LRESULT left_press(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam) {
    const int32_t x = x_of(lparam), y = y_of(lparam);
    const bool shift = (wparam & MK_SHIFT) != 0, control = (wparam & MK_CONTROL) != 0;
    if (press_raw_layout_form(s, window, x, y)) return 0;
    if (!shows_content(s)) return DefWindowProcW(window, WM_LBUTTONDOWN, wparam, lparam);
    PointerState& p = s.pointer;
    claim_focus(window);
    SetCapture(window);
    p.anchor_x = p.last_x = p.press_x = x;
    p.anchor_y = p.last_y = p.press_y = y;
    save_view(s.view_cameras, s.image_fit, s.pointer);
    const bool double_click = is_double_click(p, x, y, GetTickCount());
    p.click_on_empty = p.double_click_on_empty = false;
    if (s.content_kind == ContentKind::picture) {
        // The image panel over the picture takes a press on its toolbar or
        // its open card.
        if (panel_press(s, window, x, y)) {
            s.pane_drag = Drag_None;
            return 0;
        }
        if (!shift && !control && region_tool_active(s))
            begin_region(s, window);
        else
            s.pane_drag = shift ? Drag_Image_Zoom_Rect : control ? Drag_Image_Exposure : Drag_Image_Pan;
        return 0;
    }
    // The docked timeline's top edge drags its height.
    if (in_timeline_band(s.display_panel, x, y)) {
        s.pane_drag = Drag_Dock_Resize;
        p.dock_height_at_press = s.display_panel.timeline_dock_h;
        return 0;
    }
    // Shift held extends the graph's selection: a key pressed joins it, a
    // marquee adds to it.
    if (::tarnwick::ui::CurveView* graph = s.display_panel.tc.curves) graph->additive = shift;
    // The side panel over the model takes a press on any of its surfaces.
    if (panel_press(s, window, x, y)) {
        s.pane_drag = Drag_None;
        // The second press of a double click on the graph: the key under it
        // changes its interpolation, or a curve near it gets a key there;
        // the release takes the edit into the document.
        if (double_click && s.display_panel.curve_view_double_click(x, y)) InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    // A waiting follow pick, else an armed light kind, takes the press.
    if (s.follow_pick >= 0 || s.armed_light >= 0) {
        if (GetCapture() == window) ReleaseCapture();
        s.pane_drag = Drag_None;
        if (s.follow_pick >= 0)
            follow_pick_at(s, window, float(x), float(y));
        else
            drop_light_at(s.armed_light, s.display_panel, window,
                          light_cast_at(s, window, s.armed_light, float(x), float(y)));
        return 0;
    }
    // A handle point of the picked light (without Ctrl).
    if (!control && !s.handles.pick_pivot && begin_light_point_drag(s, window, x, y)) return 0;
    // Posing follows the pose card, which may have closed since.
    set_pose_mode(s, window);
    // The weight brush over the model while painting (Ctrl picks the bone).
    if (begin_brush_stroke(s, window, x, y, control, shift)) {
        p.click_on_empty = false;
        return 0;
    }
    // The gizmo of the picked object (not while the next click sets the
    // orbit centre).
    bool to_camera = shift || s.handles.pick_pivot;
    if (!to_camera) {
        const GizmoFrame frame = gizmo_frame(s, window);
        const int32_t handle = frame.valid ? ui::gizmo_hit(frame.layout, p.gizmo_mode, float(x), float(y)) : -1;
        if (!control && handle == 3 && double_click && p.picked_object >= 0) {
            SceneObjectSource& o = s.objects[size_t(p.picked_object)];
            if (o.has_local_transform()) {
                o.reset_transform();
                settle_gizmo_drag(s);
            }
            s.pane_drag = Drag_None;
            if (GetCapture() == window) ReleaseCapture();
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        if (handle < 0) {
            if (control)
                to_camera = true;
            else
                p.click_on_empty = true;
        } else {
            // A pending edit becomes its own step before the drag starts.
            commit_history_step(s);
            s.pane_drag = Drag_Gizmo;
            s.pointer.gizmo = gizmo_drag_start(s, frame, handle, x, y);
            invalidate_gizmo(s.repaint, window, gizmo_square(s, window));
            return 0;
        }
    }
    if (!s.handles.pick_pivot && !shift && !control &&
        begin_pose_drag(s, window, x, y)) {
        p.click_on_empty = false;
        return 0;
    }
    if (!s.handles.pick_pivot &&
        begin_handle_drag(s, window, x, y, shift || control)) {
        p.click_on_empty = false;
        // The window takes the lights as a panel edit: the pane's request,
        // the scene state that "get" reads, and a history step.
        if (s.pane_drag == Drag_Light_Aim) on_panel_edit(s, window);
        return 0;
    }
    // With the capture card open or a region set, a plain drag draws or
    // pulls the capture region instead of turning the camera.
    if (!s.handles.pick_pivot && !shift && !control && region_tool_active(s)) {
        begin_region(s, window);
        return 0;
    }
    p.double_click_on_empty = double_click && !shift && !control && !s.handles.pick_pivot;
    const bool modifier = shift || control;
    if (s.handles.pick_pivot)
        s.pane_drag = modifier ? Drag_None : Drag_Orbit;
    else if (s.view_cameras.free_camera && !s.glide.active)
        s.pane_drag = control ? Drag_None : shift ? Drag_Free_Pan : Drag_Free_Walk;
    else
        s.pane_drag = modifier ? Drag_None : Drag_Orbit;
    // A scene camera shown with its row chosen orbits instead of the view.
    if (s.pane_drag == Drag_Orbit && !s.handles.pick_pivot &&
        begin_scene_camera_drag(scene_camera_press(s, window, true, x, y), s.handles.camera_drag, s.pane_drag,
                                s.pointer, s.pane_frame, window))
        return 0;
    if (s.pane_drag != Drag_None)
        begin_camera_drag(s.pane_drag, s.pointer, s.view_cameras, s.pane_frame, s.frame_loop);
    return 0;
}

// Shift with the middle button: the view pans (the free camera's pan with
// the free camera on).
bool begin_pan_drag(ViewerState& s, HWND window, LPARAM lparam) {
    if (s.pane_drag != Drag_None) return false;
    if (s.content_kind == ContentKind::picture) {
        if (!s.shown_image.complete()) return false;
        s.pane_drag = Drag_Image_Pan;
    } else if (s.content_kind == ContentKind::model) {
        // On the side panel the press is the panel's (middle_press).
        const int32_t x = x_of(lparam), y = y_of(lparam);
        if (panel_content_at(s.content_kind, s.pointer, s.display_panel, window, x, y) ||
            s.display_panel.over_panel(x, y, 0))
            return false;
        claim_focus(window);
        // A scene camera shown with its row chosen pans instead of the view.
        if (begin_scene_camera_drag(scene_camera_press(s, window, false, x_of(lparam), y_of(lparam)),
                                    s.handles.camera_drag, s.pane_drag, s.pointer, s.pane_frame, window)) {
            s.pointer.pending_release = WM_MBUTTONUP;
            return true;
        }
        s.pane_drag = s.view_cameras.free_camera ? Drag_Free_Pan : Drag_View_Pan;
    } else {
        return false;
    }
    PointerState& p = s.pointer;
    SetCapture(window);
    save_view(s.view_cameras, s.image_fit, s.pointer);
    p.anchor_x = p.last_x = p.press_x = x_of(lparam);
    p.anchor_y = p.last_y = p.press_y = y_of(lparam);
    if (s.pane_drag == Drag_View_Pan) {
        s.view_cameras.orbit_shown = s.view_cameras.orbit_target;
        stop_frame_loop(s.frame_loop);
        p.fresh = true;
        p.travel = 0;
        start_moving_samples(s.pane_frame);
    } else if (s.pane_drag == Drag_Free_Pan) {
        begin_camera_drag(s.pane_drag, s.pointer, s.view_cameras, s.pane_frame, s.frame_loop);
    }
    p.pending_release = WM_MBUTTONUP;
    return true;
}

LRESULT middle_press(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam) {
    const int32_t x = x_of(lparam), y = y_of(lparam);
    PointerState& p = s.pointer;
    if ((wparam & MK_SHIFT) && begin_pan_drag(s, window, lparam)) return 0;
    // A numeric control of the side panel under the pointer is scrubbed.
    if (s.pane_drag == Drag_None && !s.panel_drag && panel_scrub_begin(s, window, x, y)) {
        SetCapture(window);
        s.pane_drag = Drag_Panel_Scrub;
        p.anchor_x = p.last_x = x;
        p.anchor_y = p.last_y = y;
        return 0;
    }
    if (s.content_kind != ContentKind::model) return DefWindowProcW(window, WM_MBUTTONDOWN, wparam, lparam);
    // Over the side panel the press is the panel's: the docked timeline's
    // view follows the drag along its time, and nothing else starts.
    if (s.pane_drag == Drag_None && !s.panel_drag && panel_hosted(s)) {
        if (panel_content_at(s.content_kind, s.pointer, s.display_panel, window, x, y)) {
            SetCapture(window);
            s.pane_drag = Drag_Panel_Content;
            p.last_x = x, p.last_y = y;
            return 0;
        }
        if (s.display_panel.over_panel(x, y, 0)) return 0;
    }
    if (start_paint_orbit(s, window, wparam, lparam, WM_MBUTTONUP)) return 0;
    // Looking through a scene camera, the middle button pans: the camera
    // whose row is chosen, else the view.
    if (shown_camera_track(s) >= 0 && begin_pan_drag(s, window, lparam)) return 0;
    if (s.pane_drag != Drag_None || !s.view_cameras.free_camera)
        return DefWindowProcW(window, WM_MBUTTONDOWN, wparam, lparam);
    SetCapture(window);
    p.anchor_x = p.last_x = p.press_x = x;
    p.anchor_y = p.last_y = p.press_y = y;
    save_view(s.view_cameras, s.image_fit, s.pointer);
    s.pane_drag = Drag_Free_Look;
    begin_camera_drag(s.pane_drag, s.pointer, s.view_cameras, s.pane_frame, s.frame_loop);
    return 0;
}

LRESULT middle_release(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam) {
    PointerState& p = s.pointer;
    if (p.pending_release == WM_MBUTTONUP) {
        p.pending_release = 0;
        return SendMessageW(window, WM_LBUTTONUP, 0, lparam);
    }
    if (s.pane_drag == Drag_Panel_Scrub || s.pane_drag == Drag_Panel_Content) {
        if (s.pane_drag == Drag_Panel_Scrub) panel_scrub_end(s.display_panel, s.image_panel);
        end_drag(s.pane_drag, s.pointer, window);
        return 0;
    }
    if (s.pane_drag == Drag_Free_Look || s.pane_drag == Drag_Free_Pan) {
        stamp_release(s.pointer);
        end_drag(s.pane_drag, s.pointer, window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    return DefWindowProcW(window, WM_MBUTTONUP, wparam, lparam);
}

// --- moves ---

float units_per_pixel(const ViewerState& s, const Camera& camera, uint32_t height) {
    return world_units_per_pixel(camera.eye, s.scene.bounds, height, kPaneFov);
}

void drag_free_camera(ViewerState& s, HWND window, int32_t x, int32_t y, int32_t dx, int32_t dy) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const bool z_up = s.scene.z_up != 0;
    WalkPose pose = s.pointer.saved_free;
    if (s.pane_drag == Drag_Free_Look) {
        turn_walk_pose(pose, z_up, float(dx), float(dy), kTurnPerPixel);
    } else if (h > 0) {
        const Camera camera = camera_from_walk_pose(s.scene.bounds, z_up, pose, kPaneFov, 0);
        const float u = units_per_pixel(s, camera, h);
        if (s.pane_drag == Drag_Free_Pan)
            move_walk_pose(pose, z_up, -u * float(dx), u * float(dy), 0);
        else
            move_walk_pose(pose, z_up, u * float(dx), 0, -u * float(dy));
        clamp_walk_distance(pose, z_up, s.scene.bounds, kMinZoom, kMaxZoom, float(w) / float(h), kPaneFov);
    }
    (void)x, (void)y;
    s.view_cameras.free_target = s.view_cameras.free_shown = pose;
    stop_frame_loop(s.frame_loop);
    send_view_to_pane(window);
}

bool move_queued(HWND window) {
    MSG m;
    return PeekMessageW(&m, window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_NOREMOVE) != 0;
}

LRESULT pointer_move(ViewerState& s, HWND window, WPARAM wparam, LPARAM lparam) {
    const int32_t x = x_of(lparam), y = y_of(lparam);
    PointerState& p = s.pointer;
    if (!p.inside) {
        p.inside = true;
        p.rail_flag = true;
        if (!p.tracking) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
            p.tracking = TrackMouseEvent(&track) != FALSE;
        }
        // The light-rig marks show while the pointer is over the window:
        // they and the joint marks repaint where they now are.
        invalidate_light_marks(s.repaint, window, light_mark_rects(s, window));
        invalidate_chrome(s.repaint, window, joint_mark_rects(s, window));
    }
    const int32_t mode = s.pane_drag;
    if (drag_raw_layout_form(s.raw_volume, s.cannot_open_card, window, x, y)) return 0;
    if (s.panel_drag) {
        panel_move(s, window, x, y);
        return 0;
    }
    if (mode == Drag_None) {
        // Over the side panel the pane's own hover rests.
        if (panel_move(s, window, x, y)) return 0;
        hover_region_handle(s.pointer, s.repaint, window, region_hover(s, window, x, y));
        if (s.content_kind == ContentKind::model) {
            const GizmoFrame f = gizmo_frame(s, window);
            const int32_t hovered = f.valid ? ui::gizmo_hit(f.layout, p.gizmo_mode, float(x), float(y)) : -1;
            if (hovered != p.hovered_handle) {
                p.hovered_handle = hovered;
                invalidate_gizmo(s.repaint, window, gizmo_square(s, window));
            }
            if (s.handles.pick_pivot && !move_queued(window))
                hover_pick(s.pointer.pivot_hover, window, hover_find(s, window, x, y));
            // The brush circle while painting weights.
            if (s.weight_painting) brush_hover(s.painting, s.display_panel, window, x, y, brush_under(s, x, y));
            // The joint mark under the pointer in pose mode.
            if (joint_marks_active(s) &&
                hover_pose_handles(s.handles.pose, pose_hover_at(s, window, float(x), float(y))))
                InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    }
    if (mode == Drag_Dock_Resize) {
        resize_timeline_dock(s.display_panel, s.pointer, y);
        report_zoom_to_host(window, s);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    if (mode == Drag_Panel_Scrub) {
        // Right and up raise the value, one step a pixel.
        const float delta = float((x - p.last_x) - (y - p.last_y));
        p.last_x = x, p.last_y = y;
        if (panel_scrub_by(s, window, delta)) InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    if (mode == Drag_Panel_Content) {
        const int32_t dx = x - p.last_x;
        p.last_x = x, p.last_y = y;
        if (panel_content_by(s.display_panel, dx)) InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    // The burst of moves queued when a drag begins is absorbed unseen: only
    // its travel is counted. The anchor stays at the press, so the first
    // move handled turns the view by the whole travel and a drag whose
    // moves all queued up while the window was busy still lands where the
    // pointer went.
    if (is_orbit_type_drag(mode) && p.fresh && move_queued(window)) {
        p.travel += std::abs(x - p.last_x) + std::abs(y - p.last_y);
        p.last_x = x, p.last_y = y;
        return 0;
    }
    const int32_t dx = x - p.anchor_x, dy = y - p.anchor_y;
    switch (mode) {
    case Drag_Image_Pan:
        if (s.shown_image.complete() && p.saved_scale > 0) {
            s.image_fit.offset_x = p.saved_pan_x - float(dx) / p.saved_scale;
            s.image_fit.offset_y = p.saved_pan_y - float(dy) / p.saved_scale;
        }
        break;
    case Drag_Image_Exposure: s.image_fit.ev = p.saved_ev - float(dy) / 100; break;
    case Drag_Image_Zoom_Rect: p.last_x = x, p.last_y = y; break;
    case Drag_Region: drag_region(s, window, x, y); break;
    case Drag_Orbit: {
        p.fresh = false;
        p.probe.travel = p.travel;
        OrbitPose pose = p.saved_orbit;
        turn_orbit_pose(pose, s.scene.z_up != 0, float(dx), float(dy), kTurnPerPixel);
        s.view_cameras.orbit_target = s.view_cameras.orbit_shown = pose;
        stop_frame_loop(s.frame_loop);
        send_view_to_pane(window);
        break;
    }
    case Drag_Free_Look:
    case Drag_Free_Pan:
    case Drag_Free_Walk:
        p.fresh = false;
        drag_free_camera(s, window, x, y, dx, dy);
        break;
    case Drag_View_Pan:
        p.fresh = false;
        drag_view_pan(s.view_cameras, s.camera_view, s.frame_loop, window,
                      panned_view_pose(s, window, x, y));
        break;
    case Drag_Light_Aim:
        p.fresh = false;
        if (const std::optional<LightAim> aim = light_aim_at(s, window, s.handles.aimed_light, x, y)) {
            aim_panel_light(s.display_panel, s.pane_frame, window, s.handles.aimed_light, *aim);
            on_panel_edit(s, window);
        }
        break;
    case Drag_Rig_Landmark: drag_rig_landmark(s.handles, pane_view_of(s, window), window, x, y); break;
    case Drag_Track_Pan:
    case Drag_Track_Orbit: drag_scene_camera(s, window, x, y); break;
    case Drag_Pose: drag_pose(s, window, x, y, (GetKeyState(VK_MENU) & 0x8000) != 0); break;
    case Drag_Brush: brush_stroke_to(s, window, x, y); break;
    case Drag_Gizmo:
        if (drag_gizmo(s, window, x, y, (wparam & MK_CONTROL) != 0) && !move_queued(window)) {
            settle_gizmo_drag(s);
            InvalidateRect(window, nullptr, FALSE);
        }
        break;
    default: break;
    }
    p.last_x = x, p.last_y = y;
    if (s.handles.pick_pivot && !move_queued(window))
        hover_pick(s.pointer.pivot_hover, window, hover_find(s, window, x, y));
    // A region dragged over a model repaints its own frame and the capture
    // card's rows (drag_region); every other drag the whole window.
    if (!(mode == Drag_Region && s.content_kind == ContentKind::model)) InvalidateRect(window, nullptr, s.content_kind != ContentKind::model);
    return 0;
}

// --- the release ---

LRESULT left_release(ViewerState& s, HWND window, LPARAM lparam) {
    const int32_t x = x_of(lparam), y = y_of(lparam);
    PointerState& p = s.pointer;
    stamp_release(s.pointer);
    if (release_raw_layout_form(s.raw_volume, s.cannot_open_card, window, x, y)) return 0;
    if (panel_release(s, window, x, y)) {
        end_drag(s.pane_drag, s.pointer, window);
        return 0;
    }
    const int32_t mode = s.pane_drag;
    if (mode == Drag_Region) {
        end_region(s, window);
        return 0;
    }
    if (mode == Drag_Dock_Resize) {
        resize_timeline_dock(s.display_panel, s.pointer, y);
        report_zoom_to_host(window, s);
        InvalidateRect(window, nullptr, TRUE);
        end_drag(s.pane_drag, s.pointer, window);
        // The height is kept with the viewer settings.
        mark_settings_dirty(s.settings_write_pending, window);
        return 0;
    }
    const bool in_rect = within_click_rect(p.press_x, p.press_y, x, y);
    if (s.pane_view.landmark_mode && s.content_kind == ContentKind::model && mode != Drag_Gizmo) {
        // While the rigger asks for landmarks, a click on the model places
        // one (the fifth ends the mode), quick clicks too; a drag only
        // turns the view.
        if (std::abs(x - p.press_x) < 5 && std::abs(y - p.press_y) < 5)
            add_landmark_point(s.pane_view, window, model_point_under(s, window, x, y));
        p.click_on_empty = p.double_click_on_empty = false;
        end_drag(s.pane_drag, s.pointer, window);
        InvalidateRect(window, nullptr, FALSE);
        return 0;
    }
    if (p.double_click_on_empty) {
        p.double_click_on_empty = false;
        if (in_rect && s.content_kind == ContentKind::model) {
            // A pane hosted elsewhere hands its file to the stand-alone
            // viewer; the stand-alone viewer (or a host that starts no
            // programs) refocuses the orbit on the model point under the
            // pointer, or frames the scene when the press missed the model.
            p.click_on_empty = false;
            end_drag(s.pane_drag, s.pointer, window);
            if (!open_in_viewer_program(s) && !focus_at_pixel(s, window, x, y))
                start_view_glide(s, window, scene_framing_glide(s, window));
            return 0;
        }
    }
    if (s.handles.pick_pivot && s.content_kind == ContentKind::model && mode != Drag_Gizmo) {
        // A click on the model sets the orbit centre; a release 5 pixels or
        // more from the press ends the pick as well.
        const bool click = std::abs(x - p.press_x) < 5 && std::abs(y - p.press_y) < 5;
        if (!click || pivot_click(s, window, x, y)) {
            s.handles.pick_pivot = false;
            s.display_panel.set_orbit_centre_on(false);
            clear_hover_marker(s.pointer.pivot_hover, window);
            send_host_status(s, window);
        }
        end_drag(s.pane_drag, s.pointer, window);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    if (p.click_on_empty) {
        p.click_on_empty = false;
        if (in_rect && s.content_kind == ContentKind::model) pick_at(s, window, x, y);
    }
    if (mode == Drag_Gizmo) {
        end_gizmo_drag(s);
        InvalidateRect(window, nullptr, TRUE);
    }
    end_handle_drag(s);
    end_drag(s.pane_drag, s.pointer, window);
    // Let go in the 2D mode with the angles locked, the view settles on a
    // sheet direction.
    if (mode == Drag_Orbit)
        snap_to_sprite_directions(s.view_cameras, sprite_snap_target(s), s.frame_loop, s.pane_frame, window);
    // A free-camera pan moved the eye: the host's zoom and status line (which
    // names the eye) follow.
    if (mode == Drag_Free_Pan) send_host_zoom(window, s);
    if (mode == Drag_Image_Zoom_Rect && s.shown_image.complete() && s.shown_image.width != 0 &&
        s.shown_image.height != 0) {
        // The dragged rectangle fills the pane.
        uint32_t w = 0, h = 0;
        pane_size(window, w, h);
        const View2D was = shown_picture_view(s.image_fit, s.shown_image, w, h);
        const View2D view = zoom_to_rect(was, float(p.anchor_x), float(p.anchor_y), float(x), float(y), w, h,
                                         kMinZoom, kMaxZoom);
        if (view.x != was.x || view.y != was.y || view.zoom != was.zoom) {
            keep_picture_view(s.image_fit, s.image_panel, view);
            s.image_panel.set_fitted(false);
        }
        send_host_zoom(window, s);
        InvalidateRect(window, nullptr, TRUE);
    }
    if (is_orbit_type_drag(mode)) InvalidateRect(window, nullptr, FALSE);  // the sharp frame of the still view
    return 0;
}

void pointer_left(ViewerState& s, HWND window) {
    // The light-rig marks go with the pointer unless a light is aimed:
    // where they stand now repaints (the view may have moved since they
    // were last counted), then they are counted gone.
    invalidate_light_marks(s.repaint, window, light_mark_rects(s, window));
    s.pointer.inside = false;
    s.pointer.tracking = false;
    // The rails and bars go with the pointer.
    if (s.pointer.rail_flag) {
        s.pointer.rail_flag = false;
        invalidate_chrome(s.repaint, window, joint_mark_rects(s, window));
    }
    invalidate_light_marks(s.repaint, window, light_mark_rects(s, window));
    panel_pointer_gone(hosted_panel(s), s.display_panel, s.image_panel, s.panel_timer_on, window);
    // The open card goes with the pointer, unless it is one that stays open
    // whatever the pointer does (the skeleton and pose cards).
    if (panel_hosted(s) && !s.display_panel.popup.held && s.display_panel.close_popup())
        InvalidateRect(window, nullptr, FALSE);
    image_panel_left_window(image_panel_hosted(s), pixel_readout(s), s.image_panel, s.panel_timer_on, window);
    clear_hover_marker(s.pointer.pivot_hover, window);
    // The weight brush's circle goes with the pointer.
    if (s.painting.cursor_shown) {
        s.painting.cursor_shown = false;
        InvalidateRect(window, nullptr, FALSE);
    }
    if (s.pointer.hovered_handle >= 0) {
        s.pointer.hovered_handle = -1;
        InvalidateRect(window, nullptr, FALSE);
    }
    if (clear_pose_hover(s.handles.pose)) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

bool within_click_rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return std::abs(x1 - x0) <= GetSystemMetrics(SM_CXDOUBLECLK) && std::abs(y1 - y0) <= GetSystemMetrics(SM_CYDOUBLECLK);
}

bool is_double_click(PointerState& p, int32_t x, int32_t y, uint32_t now) {
    const bool second = p.click_time != 0 && now - p.click_time <= GetDoubleClickTime() &&
                        std::abs(x - p.click_x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                        std::abs(y - p.click_y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (second) {
        p.click_time = 0;
        return true;
    }
    p.click_time = now ? now : 1;
    p.click_x = x, p.click_y = y;
    return false;
}

void on_mouse_wheel(ViewerState& s, HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!shows_content(s)) return;
    PointerState& p = s.pointer;
    const uint32_t now = GetTickCount();
    if (p.wheel_stored && p.wheel_message != message && p.wheel_wparam == wparam && p.wheel_lparam == lparam &&
        now - p.wheel_time < kWheelRepeatMs) {
        TW_DEBUG("viewer: dropped the other message's delivery of one notch, within {}ms", kWheelRepeatMs);
        return;
    }
    p.wheel_stored = true;
    p.wheel_time = now, p.wheel_message = message, p.wheel_wparam = wparam, p.wheel_lparam = lparam;
    const int32_t delta = int32_t(int16_t(HIWORD(wparam)));
    // Over the side panel the wheel is the panel's; a turn smaller than one
    // notch still steps once.
    POINT at{x_of(lparam), y_of(lparam)};
    ScreenToClient(window, &at);
    const int32_t notches = delta / 120 != 0 ? delta / 120 : (delta > 0) - (delta < 0);
    // While painting, Ctrl+wheel sizes the brush (its circle at the pointer
    // and the card's Size follow) rather than zooming.
    if (s.weight_painting && (LOWORD(wparam) & MK_CONTROL) != 0 && delta != 0) {
        if (s.display_panel.scale_brush_size(notches)) InvalidateRect(window, nullptr, FALSE);
        return;
    }
    if (panel_wheel(s, window, int32_t(at.x), int32_t(at.y), notches, (LOWORD(wparam) & MK_SHIFT) != 0)) return;
    const float factor = std::pow(1.1f, float(delta) / 120);
    if (s.content_kind == ContentKind::model) {
        // A scene camera shown with its row chosen moves along its aim.
        if (dolly_scene_camera(s, window, factor)) return;
        // A camera shown through its track zooms its lens instead.
        if (camera_view_zoom(s, window, factor)) return;
        // Walking moves the walker, not the wheel.
        if (s.pad_walk.walk_on) return;
        ViewCameras& v = s.view_cameras;
        if (v.free_camera) {
            finish_view_glide(s.glide, s.view_cameras, s.frame_loop, window);
            uint32_t w = 0, h = 0;
            pane_size(window, w, h);
            const bool z_up = s.scene.z_up != 0;
            const Camera camera = camera_from_walk_pose(s.scene.bounds, z_up, v.free_target, kPaneFov, 0);
            const float step = walk_dolly_step(camera.eye, s.scene.bounds, factor);
            move_walk_pose(v.free_target, z_up, 0, 0, step);
            if (h > 0)
                clamp_walk_distance(v.free_target, z_up, s.scene.bounds, kMinZoom, kMaxZoom, float(w) / float(h),
                                    kPaneFov);
        } else {
            v.orbit_target.zoom = std::clamp(v.orbit_target.zoom * factor, kMinZoom, kMaxZoom);
        }
        start_frame_loop(s.frame_loop, s.pane_frame, window);
        // The host's zoom readout follows, as it does for a picture.
        send_host_zoom(window, s);
        return;
    }
    // A picture zooms about the point under the pointer, from the view the
    // pane shows (the fit until the first zoom or pan).
    if (!s.shown_image.complete() || s.shown_image.width == 0 || s.shown_image.height == 0) return;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    View2D view = shown_picture_view(s.image_fit, s.shown_image, w, h);
    view.zoom_about(factor, float(at.x), float(at.y), kMinZoom, kMaxZoom);
    keep_picture_view(s.image_fit, s.image_panel, view);
    s.image_panel.set_fitted(false);
    send_host_zoom(window, s);
    InvalidateRect(window, nullptr, TRUE);
}

void on_capture_lost(ViewerState& s, HWND window) {
    PointerState& p = s.pointer;
    p.click_on_empty = false;
    p.double_click_on_empty = false;
    p.pending_release = 0;
    s.panel_drag = false;
    s.raw_volume.form_pressed = false;
    panel_pointer_gone(hosted_panel(s), s.display_panel, s.image_panel, s.panel_timer_on, window);
    if (s.pane_drag == Drag_None) return;
    if (s.pane_drag == Drag_Panel_Scrub) panel_scrub_end(s.display_panel, s.image_panel);
    if (s.pane_drag == Drag_Gizmo) end_gizmo_drag(s);
    end_handle_drag(s);
    if (s.pane_drag == Drag_Region) end_region(s, window);
    s.pane_drag = Drag_None;
    p.fresh = false;
    p.probe.waiting = false;
    InvalidateRect(window, nullptr, TRUE);
}

bool on_pointer_message(ViewerState* s, HWND window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (message) {
    case WM_LBUTTONDOWN:
        if (!s) return false;
        result = left_press(*s, window, wparam, lparam);
        return true;
    case WM_LBUTTONUP:
        // A release starts the panel paint statistics afresh.
        reset_panel_statistics();
        if (!s) {
            ReleaseCapture();
            InvalidateRect(window, nullptr, TRUE);
            result = 0;
            return true;
        }
        result = left_release(*s, window, lparam);
        return true;
    case WM_RBUTTONDOWN:
        if (!s || !start_paint_orbit(*s, window, wparam, lparam, WM_RBUTTONUP)) return false;
        result = 0;
        return true;
    case WM_RBUTTONUP:
        // A right press starts a drag only in weight painting; its release
        // is then the left one.
        if (!s || s->pointer.pending_release != WM_RBUTTONUP) return false;
        s->pointer.pending_release = 0;
        result = SendMessageW(window, WM_LBUTTONUP, 0, lparam);
        return true;
    case WM_MBUTTONDOWN:
        if (!s) return false;
        result = middle_press(*s, window, wparam, lparam);
        return true;
    case WM_MBUTTONUP:
        if (!s) return false;
        result = middle_release(*s, window, wparam, lparam);
        return true;
    case WM_MOUSEMOVE:
        if (!s) return false;
        result = pointer_move(*s, window, wparam, lparam);
        return true;
    case WM_MOUSEWHEEL:
    case kHostForwardedWheel: {
        if (!s) return false;
        POINT at{x_of(lparam), y_of(lparam)};
        ScreenToClient(window, &at);
        on_mouse_wheel(*s, window, message, wparam, lparam);
        result = 0;
        return true;
    }
    case WM_CAPTURECHANGED:
        if (!s) return false;
        on_capture_lost(*s, window);
        result = 0;
        return true;
    case WM_PRINTCLIENT:
        if (!s || !wparam) return false;
        print_client(*s, window, reinterpret_cast<HDC>(wparam));
        result = 0;
        return true;
    case WM_MOUSELEAVE:
        if (!s) return false;
        pointer_left(*s, window);
        result = 0;
        return true;
    default: return false;
    }
}

}  // namespace tarnwick::dopus
