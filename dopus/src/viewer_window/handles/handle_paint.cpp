#include "viewer_window/handles/handle_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "viewer_window/anim/bone_trail.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/joint_rings.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/pose_handles.h"
#include "viewer_window/input/pivot_hover.h"
#include "viewer_window/input/view_glide.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kRigHandleRadius = 7;
constexpr float kLandmarkRadius = 4;
constexpr float kJointRadius = 3.5f, kSelectedJointRadius = 5.5f, kKnobRadius = 6, kTwistRingRadius = 62;
constexpr ui::Color kJoint = ui::rgb(0xE6E6E6, 0.9f);
constexpr ui::Color kJointSelected = ui::rgb(0xFF8C1A, 1.0f);
constexpr ui::Color kRing = ui::rgb(0xFFFFFF, 0.9f);
constexpr ui::Color kAtLimit = ui::rgb(0xFF5A3C, 1.0f);
constexpr int32_t kLimitKnobRadius = 4;
constexpr ui::Color kOutOfReach = ui::rgb(0x8C8C8C, 0.9f);
constexpr float kLimbTipRadius = 4;
constexpr ui::Color kLandmark = ui::rgb(0xFFC83C, 1.0f);
constexpr ui::Color kLandmarkMoved = ui::rgb(0x4CD2FF, 1.0f);
constexpr ui::Color kTrail = ui::rgb(0x4CD2FF, 0.85f);
constexpr float kTrailWidth = 1.5f, kTrailKeyRadius = 3;

uint8_t channel(float c) { return uint8_t(std::lround(std::clamp(std::isfinite(c) ? c : 1.0f, 0.0f, 1.0f) * 255)); }

// The selected joint's path over the current clip, a line through the
// trail's points that are in front of the camera, and a dot at each key.
void paint_bone_trail(ViewerState& s, const Camera& camera, uint32_t w, uint32_t h, ui::Canvas& canvas) {
    const int32_t bone = s.handles.selected_bone;
    if (bone < 0 || s.current_clip < 0) return;
    const std::vector<Vec3>& trail = motion_trail(s, bone);
    bool have = false;
    float px = 0, py = 0;
    for (const Vec3& p : trail) {
        float x = 0, y = 0;
        const bool seen = project_to_pixel(camera, w, h, p, x, y);
        if (seen && have) canvas.line(px, py, x, y, kTrailWidth, kTrail);
        have = seen;
        px = x;
        py = y;
    }
    for (const Vec3& p : s.bone_trail.marker_points) {
        float x = 0, y = 0;
        if (project_to_pixel(camera, w, h, p, x, y))
            canvas.fill_circle(int32_t(std::lround(x)), int32_t(std::lround(y)), kTrailKeyRadius, kTrail);
    }
}

// The held joint's limb handles: an arm in its axis's colour per direction
// with a disc at its end, the active one (dragged, else hovered) wider and
// brighter; a direction the limb could not follow is drawn grey.
void paint_limb_handles(ui::Canvas& canvas, const LimbHandles& handles, int32_t active) {
    if (!handles.valid) return;
    for (size_t k = 0; k < 6; ++k) {
        const bool lit = int32_t(k) == active;
        ui::Color colour = handles.out_of_reach[k] ? kOutOfReach : ui::gizmo_axis_color(int32_t(k / 2));
        colour = ui::gizmo_handle_color(colour, lit);
        const float x = handles.origin_x + handles.arm_dx[k], y = handles.origin_y + handles.arm_dy[k];
        canvas.line(handles.origin_x, handles.origin_y, x, y, lit ? 3.0f : 2.0f, colour);
        canvas.fill_circle(int32_t(std::lround(x)), int32_t(std::lround(y)), lit ? kLimbTipRadius + 1 : kLimbTipRadius,
                           colour);
    }
}

// The joints of the edited pose in pose mode: the selected joint's trail,
// a dot per joint, the selected one larger with its twist ring (the twist
// handle) and its limb ring's knob.
void paint_joint_marks(ViewerState& s, HWND window, ui::Canvas& canvas) {
    if (!joint_marks_active(s)) return;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return;
    const Camera camera = view_camera_for(s, w, h);
    // The marks a press and the pointer find are the ones painted.
    relayout_joint_marks(s, w, h);
    paint_bone_trail(s, camera, w, h, canvas);
    const std::vector<Vec3> points = joint_points(s);
    const std::vector<bool> marked = marked_joints(s);
    const int32_t selected = s.handles.selected_bone;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i < marked.size() && !marked[i]) continue;
        float x = 0, y = 0;
        if (!project_to_pixel(camera, w, h, points[i], x, y)) continue;
        const int32_t px = int32_t(std::lround(x)), py = int32_t(std::lround(y));
        const bool chosen = int32_t(i) == selected;
        const bool hovered = int32_t(i) == s.handles.pose.edit.hovered;
        canvas.fill_circle(px, py, chosen ? kSelectedJointRadius : kJointRadius,
                           chosen ? kJointSelected : hovered ? kLandmarkMoved : kJoint);
        if (chosen && s.handles.pose.handle_kind == 1) canvas.stroke_circle(px, py, kTwistRingRadius, 1.5f, kRing);
    }
    std::array<float, 4> ring{};
    if (limb_ring_screen(s, w, h, ring)) {
        canvas.line(ring[2], ring[3], ring[0], ring[1], 1, kRing);
        canvas.stroke_circle(int32_t(std::lround(ring[0])), int32_t(std::lround(ring[1])), kKnobRadius, 2, kRing);
    }
    // The selected joint's rotation ranges, each knob at its current angle
    // and red at a limit.
    std::vector<JointRing> limits;
    if (joint_selected(s) && !s.weight_painting && joint_rings(s, w, h, limits)) {
        for (const JointRing& r : limits) {
            const ui::Color colour = r.at_limit ? kAtLimit : kRing;
            for (size_t i = 1; i < r.xs.size(); ++i) canvas.line(r.xs[i - 1], r.ys[i - 1], r.xs[i], r.ys[i], 1.5f, colour);
            canvas.fill_circle(int32_t(std::lround(r.knob_x)), int32_t(std::lround(r.knob_y)), kLimitKnobRadius, colour);
        }
    }
    // The held joint's world-axis rings (Turn) or size stems (Size), the
    // dragged one highlighted.
    const ui::GizmoLayout axes = pose_ring(s, w, h);
    const PoseHandles& p = s.handles.pose;
    const bool axis_drag = p.dragged >= 0 && (p.variant == Pose_Drag_Axis_Ring || p.variant == Pose_Drag_Axis_Size ||
                                              p.variant == Pose_Drag_Size);
    ui::paint_gizmo(canvas, axes, ring_mode(s),
                    axis_drag ? (p.variant == Pose_Drag_Size ? 3 : p.ring_handle) : p.dragged < 0 ? p.hovered_ring : -1);
    paint_limb_handles(canvas, limb_handles(s, w, h),
                       p.variant == Pose_Drag_Limb_Axis && p.dragged >= 0 ? p.grab_axis_handle
                       : p.dragged < 0                                    ? p.hovered_limb_handle
                                                                          : -1);
}

}  // namespace

void paint_pane_handles(ViewerState& s, HWND window, ui::Canvas& canvas) {
    paint_light_handle_points(s, window, canvas);
    const RECT marker = hover_marker_rect(s);
    if (!IsRectEmpty(&marker))
        canvas.stroke_rect(ui::Rect{int32_t(marker.left), int32_t(marker.top), int32_t(marker.right), int32_t(marker.bottom)},
                           0, 1.5f, kRing);
    const LightingState& lighting = s.display_panel.lighting;
    for (const RigHandlePoint& h : rig_handle_points(s, window)) {
        const RigLightOverride& l = lighting.rig.lights[size_t(h.light)];
        const int32_t x = int32_t(std::lround(h.x)), y = int32_t(std::lround(h.y));
        canvas.fill_circle(x, y, kRigHandleRadius, ui::Color{channel(l.color[0]), channel(l.color[1]), channel(l.color[2]), 1});
        canvas.stroke_circle(x, y, kRigHandleRadius, h.light == lighting.selected_light ? 2.5f : 1.5f, kRing);
    }
    paint_joint_marks(s, window, canvas);
    // The weight brush at the pointer while it is over the model (not while
    // the view turns).
    if (s.weight_painting && s.painting.cursor_shown && s.pane_drag != Drag_Orbit) {
        const float radius = std::clamp(pointer_brush(s).radius, 1.0f, 4096.0f);
        const int32_t bx = s.painting.cursor_x, by = s.painting.cursor_y;
        canvas.stroke_circle(bx, by, radius + 1.5f, 1.5f, ui::rgb(0x000000, 0.5f));
        canvas.stroke_circle(bx, by, radius, 1.5f, kRing);
    }
    if (!s.handles.manual_rig) return;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return;
    const Camera camera = view_camera_for(s, w, h);
    for (const RigLandmark& m : s.handles.landmarks) {
        float x = 0, y = 0;
        if (!m.placed || !project_to_pixel(camera, w, h, m.point, x, y)) continue;
        canvas.fill_circle(int32_t(std::lround(x)), int32_t(std::lround(y)), kLandmarkRadius,
                           m.moved ? kLandmarkMoved : kLandmark);
    }
}

}  // namespace tarnwick::dopus
