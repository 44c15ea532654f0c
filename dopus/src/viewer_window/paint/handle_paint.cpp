#include "viewer_window/paint/handle_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/anim/motion_trail.h"
#include "tarnwick/ui/pin_marker.h"
#include "tarnwick/ui/pose_overlays.h"
#include "viewer_window/anim/bone_trail.h"
#include "viewer_window/anim/pane_paths.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/joint_rings.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/pane_drags.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/pane/pivot_hover.h"
#include "viewer_window/rig/joint_list.h"
#include "viewer_window/rig/pose_handles.h"
#include "viewer_window/rig/posing.h"
#include "viewer_window/rig/weight_paint_window.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr ui::Color kRing = ui::rgb(0xFFFFFF, 0.9f);
constexpr ui::Color kLandmark = ui::rgb(0xFFC83C, 1.0f);
constexpr ui::Color kLandmarkMoved = ui::rgb(0x4CD2FF, 1.0f);
constexpr ui::Color kKnob = ui::rgb(0xFFFFFF, 0.9f);
constexpr float kKnobRadius = 6;
// A key off the playhead is drawn as a bead flattened across the path.
constexpr float kKeyFlatness = 0.6f;
// The shortest piece of a motion path drawn on its own, in pixels.
constexpr float kPathPiece = 10;

uint8_t channel(float c) { return uint8_t(std::lround(std::clamp(std::isfinite(c) ? c : 1.0f, 0.0f, 1.0f) * 255)); }

// A motion path over the pane: the pieces the playhead has travelled drawn
// as done, the key at the playhead as a dot and every other key as a bead
// along the path. The rectangle it covers (empty for no path).
// Samples closer than kPathPiece on screen are joined into one piece: each
// piece lays its shadow over the end of the one before, and pieces a pixel
// long would stripe the line.
RECT paint_screen_path(ui::Canvas& canvas, const ScreenPath& path) {
    const size_t n = path.xs.size();
    size_t from = 0;
    for (size_t i = 1; i < n; ++i) {
        if (!path.seen[i - 1] || !path.seen[i]) {
            from = i;
            continue;
        }
        const bool ends = i + 1 == n || !path.seen[i + 1] || path.travelled[i + 1] != path.travelled[i];
        if (!ends && std::hypot(path.xs[i] - path.xs[from], path.ys[i] - path.ys[from]) < kPathPiece) continue;
        if (path.travelled[i]) ui::paint_path_segment_done(canvas, path.xs[from], path.ys[from], path.xs[i], path.ys[i]);
        else ui::paint_path_segment(canvas, path.xs[from], path.ys[from], path.xs[i], path.ys[i]);
        from = i;
    }
    for (const PathKeyMark& k : path.keys) {
        if (k.current) ui::paint_current_key(canvas, k.x, k.y);
        else ui::paint_key_marker(canvas, k.x, k.y, k.dx, k.dy, kKeyFlatness);
    }
    return path.bounds;
}

// The selected joint's path over the current clip; the window's trail
// (s.bone_trail) is laid out again when stale.
RECT paint_bone_trail(const ViewerState& s, const Camera& camera, uint32_t w, uint32_t h, ui::Canvas& canvas) {
    const int32_t bone = s.handles.selected_bone;
    if (bone < 0 || s.current_clip < 0) return RECT{};
    motion_trail(s.scene, s.animation, s.current_clip, s.bone_trail, bone);
    return paint_screen_path(canvas, project_path(trail_path(s.bone_trail), camera, w, h, s.anim_time));
}

// The picked object's path under its keys.
RECT paint_object_path(const ViewerState& s, HWND window, ui::Canvas& canvas) {
    const WorldPath path = picked_object_path(s);
    if (path.points.size() < 2) return RECT{};
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return RECT{};
    return paint_screen_path(canvas, project_path(path, view_camera_for(s, w, h), w, h, s.anim_time));
}

RECT joined_rect(const RECT& a, const RECT& b) {
    RECT out{};
    UnionRect(&out, &a, &b);
    return out;
}

// The held joint's limb handles as the six joint arrows: arrow k along axis
// k / 2, forward for even k; a direction the limb could not follow is
// flagged.
void paint_limb_handles(ui::Canvas& canvas, const LimbHandles& handles, int32_t active) {
    ui::paint_joint_arrows(canvas, joint_arrows_of(handles), active);
}

// Where a target drag of the selected joint (the move tool's, or along a
// limb handle) takes it, in pane pixels; false when none runs.
bool drag_target_pixel(const ViewerState& s, const Camera& camera, uint32_t w, uint32_t h, float& x, float& y) {
    const PoseHandles& p = s.handles.pose;
    if (p.dragged < 0 || p.dragged != s.handles.selected_bone) return false;
    if (p.variant == Pose_Drag_Limb_Axis && p.dragging_target)
        return project_to_pixel(camera, w, h, p.drag_target, x, y);
    if (p.variant == Pose_Drag_Joint && p.handle_kind == Pose_Handle_Move && p.target_asked)
        return project_to_pixel(camera, w, h, p.asked_target, x, y);
    return false;
}

// The joints of the edited pose in pose mode: the selected joint's trail,
// the bones between shown joints, a dot per joint (faded by depth, sized by
// its bone's length on screen) with a square around the pinned ones, the
// selected joint last with the line of a target drag and the turn ring of
// the twist tool, its limb
// ring's knob, its rotation ranges as dotted fans, its gizmo and arrows,
// and the hovered joint's name.
// The window's joint marks and its trail are laid out again for the pane's
// size.
RECT paint_joint_marks(const ViewerState& s, HWND window, ui::Canvas& canvas, ui::PaintOutput& output) {
    if (!joint_marks_active(s)) return RECT{};
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return RECT{};
    const Camera camera = view_camera_for(s, w, h);
    // The marks a press and the pointer find are the ones painted.
    const PoseHandles& p = s.handles.pose;
    relayout_joint_marks(s, p, w, h);
    const RECT trail_rect = paint_bone_trail(s, camera, w, h, canvas);
    const std::vector<Vec3> world = joint_points(s);
    const std::vector<Bone>& bones = s.scene.bones;
    const size_t count = std::min(p.marks.size(), world.size());
    std::vector<ui::JointPoint> points(count);
    std::vector<int32_t> parents(count, -1);
    std::vector<int32_t> children(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const JointMark& m = p.marks[i];
        points[i] = ui::JointPoint{m.x, m.y, m.depth, uint8_t(m.shown ? 1 : 0)};
        if (i < bones.size()) parents[i] = bones[i].parent;
        if (parents[i] >= 0 && size_t(parents[i]) < count) ++children[size_t(parents[i])];
    }
    const std::vector<float> fade = ui::joint_depth_fade(points);
    const std::vector<float> weight = ui::bone_length_weights(points, parents);
    const int32_t selected = s.handles.selected_bone;
    // The bones the move tool's drag carries along with the selected joint.
    std::vector<uint8_t> in_chain(count, 0);
    if (p.handle_kind == Pose_Handle_Move && p.edit.selected == selected)
        for (int32_t j : limb_drag_chain(s, p.edit))
            if (j >= 0 && size_t(j) < count) in_chain[size_t(j)] = 1;
    for (size_t i = 0; i < count; ++i) {
        const int32_t parent = parents[i];
        if (parent < 0 || size_t(parent) >= count || !points[i].visible || !points[size_t(parent)].visible) continue;
        // A root's lone bone only leads to the skeleton: it is left out.
        if (parents[size_t(parent)] < 0 && children[size_t(parent)] == 1) continue;
        ui::paint_bone(canvas, points[size_t(parent)], points[i], fade[i], weight[i],
                       in_chain[i] && in_chain[size_t(parent)]);
    }
    const auto paint_one = [&](size_t i) {
        if (!points[i].visible) return;
        const bool chosen = int32_t(i) == selected;
        ui::paint_joint(canvas, points[i].x, points[i].y, fade[i], weight[i], int32_t(i) == p.edit.hovered, chosen);
        if (p.edit.is_pinned(int32_t(i))) ui::paint_pin_mark(canvas, points[i].x, points[i].y, fade[i]);
    };
    for (size_t i = 0; i < count; ++i)
        if (int32_t(i) != selected) paint_one(i);
    const bool have_selected = selected >= 0 && size_t(selected) < count && points[size_t(selected)].visible;
    if (have_selected) {
        paint_one(size_t(selected));
        // The line from the dragged joint to where the drag takes it, its
        // end amber while the joint has not caught up (beyond its reach, or
        // its solve still under way).
        float tx = 0, ty = 0;
        if (drag_target_pixel(s, camera, w, h, tx, ty)) {
            const ui::JointPoint& j = points[size_t(selected)];
            ui::paint_drag_line(canvas, j.x, j.y, tx, ty, (tx - j.x) * (tx - j.x) + (ty - j.y) * (ty - j.y) > 4);
        }
        // The twist tool's ring, bright while it turns the joint.
        if (p.handle_kind == Pose_Handle_Turn)
            ui::paint_turn_ring(canvas, points[size_t(selected)].x, points[size_t(selected)].y,
                                p.dragged == selected && p.variant == Pose_Drag_Joint);
    }
    std::array<float, 4> ring{};
    if (limb_ring_screen(s, w, h, ring)) {
        canvas.line(ring[2], ring[3], ring[0], ring[1], 1, kRing);
        canvas.stroke_circle(int32_t(std::lround(ring[0])), int32_t(std::lround(ring[1])), kKnobRadius, 2, kKnob);
    }
    // The selected joint's rotation ranges, each tip at its current angle
    // and flagged at a limit.
    std::vector<JointRing> limits;
    if (have_selected && joint_selected(s) && !s.weight_painting && joint_rings(s, w, h, limits)) {
        for (const JointRing& r : limits) {
            ui::DottedFan fan;
            fan.centre_x = points[size_t(selected)].x;
            fan.centre_y = points[size_t(selected)].y;
            fan.rim_x = r.xs.data();
            fan.rim_x_count = r.xs.size();
            fan.rim_y = r.ys.data();
            fan.rim_y_count = r.ys.size();
            fan.tip_x = r.knob_x;
            fan.tip_y = r.knob_y;
            fan.flagged = r.at_limit ? 1 : 0;
            ui::paint_dotted_fan(canvas, fan);
        }
    }
    // The held joint's world-axis rings (Turn) or size stems (Size), the
    // dragged one highlighted.
    const ui::GizmoLayout axes = pose_ring(s, w, h);
    const bool axis_drag = p.dragged >= 0 && (p.variant == Pose_Drag_Axis_Ring || p.variant == Pose_Drag_Axis_Size ||
                                              p.variant == Pose_Drag_Size);
    ui::paint_gizmo(canvas, axes, ring_mode(s),
                    axis_drag ? (p.variant == Pose_Drag_Size ? 3 : p.ring_handle) : p.dragged < 0 ? p.hovered_ring : -1);
    paint_limb_handles(canvas, limb_handles(s, w, h),
                       p.variant == Pose_Drag_Limb_Axis && p.dragged >= 0 ? p.grab_axis_handle
                       : p.dragged < 0                                    ? p.hovered_limb_handle
                                                                          : -1);
    // Last, the hovered joint's name.
    const int32_t hovered = p.edit.hovered;
    if (hovered >= 0 && size_t(hovered) < count && points[size_t(hovered)].visible) {
        const std::wstring name = bone_display_name(s, hovered);
        ui::paint_joint_label(canvas, output, points[size_t(hovered)].x, points[size_t(hovered)].y,
                              std::u16string(name.begin(), name.end()));
    }
    return trail_rect;
}

}  // namespace

RECT paint_pane_handles(const ViewerState& s, HWND window, ui::Canvas& canvas, ui::PaintOutput& output) {
    paint_light_handle_points(s, window, canvas);
    const RECT marker = hover_marker_rect(s);
    if (!IsRectEmpty(&marker))
        canvas.stroke_rect(ui::Rect{int32_t(marker.left), int32_t(marker.top), int32_t(marker.right), int32_t(marker.bottom)},
                           0, 1.5f, kRing);
    // The rig lights that are on, as pins in their colours: the one the
    // lighting card edits ringed, one held at the edge with a chevron toward
    // its light.
    const LightingState& lighting = s.display_panel.lighting;
    for (const RigHandlePoint& h : rig_handle_points(s, window)) {
        const RigLightOverride& l = lighting.rig.lights[size_t(h.light)];
        ui::draw_pin_marker(canvas, h.x, h.y, ui::Color{channel(l.color[0]), channel(l.color[1]), channel(l.color[2]), 1},
                            h.light == lighting.selected_light, true, h.dx, h.dy);
    }
    const RECT trail_rect = paint_joint_marks(s, window, canvas, output);
    // The weight brush at the pointer while it is over the model (not while
    // the view turns).
    if (s.weight_painting && s.painting.cursor_shown && s.pane_drag != Drag_Orbit) {
        const float radius = std::clamp(pointer_brush(s).radius, 1.0f, 4096.0f);
        const int32_t bx = s.painting.cursor_x, by = s.painting.cursor_y;
        canvas.stroke_circle(bx, by, radius + 1.5f, 1.5f, ui::rgb(0x000000, 0.5f));
        canvas.stroke_circle(bx, by, radius, 1.5f, kRing);
    }
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if ((s.handles.manual_rig || s.rig.fitting) && w != 0 && h != 0) {
        const Camera camera = view_camera_for(s, w, h);
        // The manual rig's placed landmarks (the guides while they are
        // placed by hand), a moved one in its own colour.
        for (int32_t i = 0; i < kLandmarkCount; ++i) {
            const RigLandmark& m = s.handles.landmarks[size_t(i)];
            Vec3 point = m.point;
            const bool placed = s.rig.fitting ? fitting_guide_point(s, i, point) : m.placed;
            float x = 0, y = 0;
            if (!placed || !project_to_pixel(camera, w, h, point, x, y)) continue;
            ui::draw_pin_marker(canvas, x, y, m.moved ? kLandmarkMoved : kLandmark, false, true, 0, 0);
        }
    }
    // Over them the picked object's motion path.
    return joined_rect(trail_rect, paint_object_path(s, window, canvas));
}

}  // namespace tarnwick::dopus
