/*
 * Lets a scene camera be dragged by the same gizmo as an object. The selected row decides the
 * camera, the press stores a copy of it in the pointer's gizmo record, and each move is worked out
 * from that copy rather than from the previous move. A move only returns the new camera; the
 * caller stores it, and the release writes the animation out.
 */
#include "viewer_window/input/camera_gizmo.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "tarnwick/scene/drag_snap.h"
#include "viewer_window/anim/anim_document.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/pane_drags.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/state/scene_tree_rows.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timeline/track_rows_window.h"

namespace tarnwick::dopus {

namespace {

bool differs(float a, float b) { return !(a == b); }  // a NaN counts as a change

bool differs(const Vec3& a, const Vec3& b) { return differs(a.x, b.x) || differs(a.y, b.y) || differs(a.z, b.z); }

// Rounds to the nearest multiple: 0.37 with a step of 0.25 gives 0.25. The step must not be zero,
// which the caller checks.
float snapped(float v, float step) { return std::round(v / step) * step; }

}  // namespace

int32_t gizmo_camera_index(const ViewerState& s) {
    if (s.pointer.picked_object >= 0) return -1;
    const int32_t k = camera_row_index(s.scene_tree_state.selected_special_row);
    // The selected row is kept apart from the camera list, so the index is checked before it is
    // used.
    if (k < 0 || size_t(k) >= s.animation.cameras.size()) return -1;
    // Looking through the camera, its gizmo would stand on the eye itself.
    return k == shown_camera_track(s) ? -1 : k;
}

GizmoFrame camera_gizmo_frame(const ViewerState& s, HWND window) {
    const int32_t k = gizmo_camera_index(s);
    if (k < 0) return {};
    const Camera c =
        camera_view_at(s.scene, s.animation.cameras, s.animation.tracks, k, float(s.anim_time), s.scene.bounds);
    const CameraBasis b = camera_basis(c.eye, c.target, c.up);
    const Vec3 axes[3] = {b.right, b.up, vec::mul(b.forward, -1)};
    // Without valid bounds the radius is 0; the floor of 1e-4 then keeps the length above zero,
    // which project_gizmo demands. A radius of 10 gives handles 1.75 long.
    const float radius = s.scene.bounds.valid() ? bounding_sphere(s.scene.bounds) : 0;
    return project_gizmo(s, window, c.eye, axes, std::max(1e-4f, radius) * 0.35f * 0.5f);
}

CameraGizmoStart camera_gizmo_start(const ViewerState& s) {
    CameraGizmoStart c;
    c.camera = gizmo_camera_index(s);
    if (c.camera >= 0) c.start = camera_at(s.animation.cameras, s.animation.tracks, c.camera, float(s.anim_time));
    return c;
}

std::optional<AnimCamera> camera_gizmo_move(const ViewerState& s, HWND window, int32_t x, int32_t y, bool control) {
    const PointerState& p = s.pointer;
    const GizmoDragStart& g = p.gizmo;
    const int32_t k = g.camera;
    // Checked on every move, as the camera may have gone since the press.
    if (k < 0 || size_t(k) >= s.animation.cameras.size() || g.handle < 0 || !g.frame.valid) return std::nullopt;
    const bool step_snap = gizmo_step_snapping(s, control);
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const Camera view = view_camera_for(s, w, h);
    const AnimCamera& start = g.camera_start;
    AnimCamera moved = start;
    if (p.gizmo_mode == ui::gizmo_modes::kTurn) {
        // Handle 3 is the centre and has no axis to turn about.
        if (g.handle > 2) return std::nullopt;
        const float a = gizmo_turn_angle(s, camera_basis(view.eye, view.target, view.up).forward, x, y, step_snap);
        // The look vector is rebuilt from the press camera's aim point and swung about the axis as
        // it stood at the press, so the eye stays put and the distance to the aim is kept.
        const Vec3 look = vec::sub(camera_aim_point(s.scene, start), start.eye);
        moved.aim = vec::add(start.eye, rotate_about_axis(look, g.frame.world_axes[g.handle], a));
    } else if (p.gizmo_mode == ui::gizmo_modes::kSize) {
        // A 50 mm lens with a factor of 1.5 becomes 75 mm; a factor of 10 would give 500 and stops
        // at 400. Step snapping then rounds to whole millimetres.
        float lens = std::clamp(start.lens_mm * gizmo_centre_size_factor(g, x, y), kGizmoLensMin, kGizmoLensMax);
        if (step_snap) lens = std::max(kGizmoLensMin, std::round(lens));
        moved.lens_mm = lens;
    } else {
        Vec3 delta = gizmo_move_delta(g, view, x, y);
        const float step = s.display_panel.snap.move_step;
        // The move is snapped, not the position: an eye at x 0.3 dragged by 0.9 with a step of 0.5
        // moves by 1.0 and lands at 1.3.
        if (step_snap && step > 0) delta = {snapped(delta.x, step), snapped(delta.y, step), snapped(delta.z, step)};
        moved.eye = vec::add(start.eye, delta);
        moved.aim = vec::add(start.aim, delta);
    }
    // Compared with the camera as it stands now, not at the press, so a pointer moving within one
    // snapping step stores nothing new.
    const AnimCamera now = camera_at(s.animation.cameras, s.animation.tracks, k, float(s.anim_time));
    // A camera aimed at a part keeps looking at it: only its eye and lens
    // can change.
    const bool aim_free = now.aim_node < 0;
    if (!differs(moved.eye, now.eye) && !(aim_free && differs(moved.aim, now.aim)) &&
        !differs(moved.lens_mm, now.lens_mm))
        return std::nullopt;
    return moved;
}

void end_camera_gizmo_drag(ViewerState& s) {
    // An object's drag leaves through here. Clearing the index below also makes a second call do
    // nothing.
    if (s.pointer.gizmo.camera < 0) return;
    s.pointer.gizmo.camera = -1;
    save_animation(s);
    sync_track_rows(s);
}

}  // namespace tarnwick::dopus
