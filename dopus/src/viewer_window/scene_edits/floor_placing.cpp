#include "viewer_window/scene_edits/floor_placing.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_ops.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/placement/lay_flat.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace tarnwick::dopus {

namespace {

using vec::cross;
using vec::dot;
using vec::length;
using vec::transform_direction;
using vec::transform_point;

Vec3 up_of(const ViewerState& s) { return s.scene.z_up == 1 ? Vec3{0, 0, 1} : Vec3{0, 1, 0}; }

Vec3 scaled(const Vec3& v, float k) { return {v.x * k, v.y * k, v.z * k}; }

// The vector made unit; unchanged when it has no length to divide by.
Vec3 unit_or_same(const Vec3& v) {
    const float l = length(v);
    return l > 1e-12f && std::isfinite(l) ? scaled(v, 1 / l) : v;
}

// The scene's nodes placed again from the objects; writes the window's
// scene, frame request, content serial and move card.
void repose(ViewerState& s, HWND window) {
    if (pose_scene_nodes(s.objects, s.scene)) s.pane_frame.requested_key = 0;
    sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    ++s.scene_content_serial;
    if (window) InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

bool turn_onto_flat_face(ViewerState& s, HWND window) {
    const FlatFaceMeasure& face = s.placement.flat_face;
    if (!face.measured || s.content_kind != ContentKind::model) return false;
    if (!seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition)) return false;
    ensure_default_node(s.scene);
    const Vec3 up = up_of(s);
    const Mat4 anchor = object_anchor_matrix(s, 0);
    const Mat4 to_anchor = mat4_inverse(anchor);
    // The measured normal carried from the measurement's frame into node
    // 0's current one.
    const Mat4 carry = mat4_mul(s.scene.nodes[0].pending_transform, mat4_inverse(face.frame));
    const Vec3 world = unit_or_same(transform_direction(carry, face.normal));
    const Vec3 d = unit_or_same(transform_direction(to_anchor, world));
    const Vec3 g = unit_or_same(transform_direction(to_anchor, scaled(up, -1)));
    const float c = std::clamp(dot(g, d), -1.0f, 1.0f);
    Vec3 axis = cross(d, g);
    if (length(axis) < 1e-6f) {
        if (c > 0) {
            drop_object_to_floor(s, window, 0);
            return true;
        }
        // Straight up: half a turn about any axis across the face.
        axis = std::fabs(d.x) >= 0.9f ? cross(d, Vec3{0, 1, 0}) : cross(d, Vec3{1, 0, 0});
    }
    SceneObjectSource& o = s.objects[0];
    o.r = quat_normalize(quat_multiply(quat_from_axis_angle(unit_or_same(axis), std::acos(c)), o.r));
    repose(s, window);
    drop_object_to_floor(s, window, 0);
    return true;
}

bool lay_flat(ViewerState& s, HWND window) {
    if (!turn_onto_flat_face(s, window)) return false;
    // A face already pointing down that was on the floor changed nothing,
    // and the step then commits nothing.
    commit_history_step(s);
    return true;
}

bool drop_object_to_floor(ViewerState& s, HWND window, int32_t object) {
    if (object < 0 || size_t(object) >= s.objects.size()) return false;
    ensure_default_node(s.scene);
    const int32_t row = object_first_row(s, object);
    float height = 0;
    if (row < 0 || !height_above_floor(s, row, height) || std::fabs(height) <= 1e-4f)
        return false;
    const Vec3 move = s.scene.z_up == 1 ? Vec3{0, 0, -height} : Vec3{0, -height, 0};
    const Vec3 local = transform_direction(mat4_inverse(object_anchor_matrix(s, object)), move);
    SceneObjectSource& o = s.objects[size_t(object)];
    o.t = vec::add(o.t, local);
    repose(s, window);
    return true;
}

bool set_pivot_to_bounds(ViewerState& s, HWND window, bool bottom) {
    const int32_t picked = s.pointer.picked_object;
    if (picked < 0 || size_t(picked) >= s.objects.size()) return false;
    SceneObjectSource& o = s.objects[size_t(picked)];
    if (o.is_group || o.is_light()) return false;
    const Bounds b = object_world_bounds(s, picked);
    if (!b.valid()) return false;
    Vec3 p = vec::centre_of(b);
    // The bottom is the lowest Y, in a Z-up scene too.
    if (bottom) p.y = b.min_y;
    const Vec3 pivot = transform_point(mat4_inverse(object_world_matrix(s, picked)), p);
    set_origin_keeping_placement(o, pivot);
    repose(s, window);
    return true;
}

}  // namespace tarnwick::dopus
