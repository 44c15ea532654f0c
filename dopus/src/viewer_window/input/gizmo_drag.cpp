/*
 * Draws the transform gizmo and turns pointer moves on it into changes of an object, a scene
 * camera or a light. A press takes a snapshot of the gizmo, the pointer and the dragged thing;
 * drag_gizmo computes each move afresh from that snapshot, so rounding and snapping do not build
 * up. An object's drag writes only its position, turn and size: settle_gizmo_drag must follow to
 * carry them into the scene's nodes. end_gizmo_drag settles once more, records the keys or saves
 * the camera, and lets go of the handle.
 */
#include "viewer_window/input/gizmo_drag.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/anim/auto_keys.h"
#include "viewer_window/anim/clip_time.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/scene_camera_drag.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/input/camera_gizmo.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSnapPixels = 12;

using vec::add;
using vec::centre_of;
using vec::cross;
using vec::dot;
using vec::mul;
using vec::sub;
Vec3 normalised(const Vec3& v) { return normalize_or_up(v); }

Bounds shifted(const Bounds& b, const Vec3& d) {
    return Bounds{b.min_x + d.x, b.min_y + d.y, b.min_z + d.z, b.max_x + d.x, b.max_y + d.y, b.max_z + d.z};
}

// The Hamilton product with w as the scalar: the result turns by b first and then by a, so the
// order of the arguments matters.
Vec4 quat_mul(const Vec4& a, const Vec4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Brings an angle into -pi to pi: 3.5 becomes about -2.78, the same orientation reached the other
// way round. An infinite or NaN angle becomes 0.
float wrap_pi(float a) { return std::isfinite(a) ? std::remainder(a, 2 * kPi) : 0; }

bool differs(float a, float b) { return !(a == b); }  // a NaN counts as a change

bool has_geometry(const ViewerState& s) { return s.content_kind == ContentKind::model && !s.scene.indices.empty(); }

// The surface under the pointer (`c`'s camera, viewport and pointer), for
// the surface kind of snapping: the dragged object's own rows are passed
// over, as it follows the pointer and would always be met first.
void add_surface_under_pointer(const ViewerState& s, int32_t object, SnapContext& c) {
    const uint32_t w = c.viewport_width, h = c.viewport_height;
    if (w == 0 || h == 0 || s.scene.nodes.empty()) return;
    // One flag per scene node. Rows beyond the node list are ignored below instead of being
    // written past the end.
    std::vector<uint8_t> skipped(s.scene.nodes.size(), 0);
    for (uint64_t row : rows_of_object(s.objects, row_table(s.objects), object))
        if (row < skipped.size()) skipped[size_t(row)] = 1;
    // The half pixel aims the ray through the pixel's centre.
    const Ray ray = camera_ray_through_pixel(c.camera, w, h, c.mouse_x + 0.5f, c.mouse_y + 0.5f);
    Vec3 point, normal;
    uint64_t triangle = 0;
    // On a miss the context is left untouched, so the surface plays no part in the snap.
    if (!ray_hit_scene(s.scene, ray, skipped, point, normal, triangle)) return;
    c.use_surface_hit = true;
    c.surface_point = point;
    c.surface_normal = normal;
}

// One move of a light handle's drag: the light takes the settings of the
// pointer's distance ratio; true when the light changed.
bool drag_light_handle(ViewerState& s, HWND window, int32_t x, int32_t y) {
    const LightHandleDrag& d = s.handles.light_handle;
    if (d.index < 0 || d.object < 0 || size_t(d.object) >= s.objects.size() || !s.objects[size_t(d.object)].light)
        return false;
    // The distance is taken from the light's origin on screen: a press 40 pixels away and a
    // pointer now 60 away give a ratio of 1.5, in whatever direction the pointer went.
    const float dx = float(x) - d.point.origin_x, dy = float(y) - d.point.origin_y;
    const PlacedLightSpec spec = light_after_handle_drag(d, std::sqrt(dx * dx + dy * dy) / d.press_distance);
    // An unchanged light stops here, which spares setting it again for nothing.
    if (spec == *s.objects[size_t(d.object)].light) return false;
    return set_object_light(s, window, d.object, spec);
}

}  // namespace

// Builds the frame shared by object and camera gizmos. A failed step returns early with `valid`
// still false, though the centre and some axes may already be filled in, so callers must test
// `valid` before reading the rest.
GizmoFrame project_gizmo(const ViewerState& s, HWND window, const Vec3& centre, const Vec3 axes[3], float length) {
    GizmoFrame f;
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(length > 0) || !std::isfinite(length)) return f;
    f.centre = centre;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const Camera camera = view_camera_for(s, w, h);
    float ox = 0, oy = 0;
    if (!project_to_pixel(camera, w, h, f.centre, ox, oy)) return f;
    float dx[3], dy[3];
    for (int i = 0; i < 3; ++i) {
        f.world_axes[i] = normalised(axes[i]);
        float tx = 0, ty = 0;
        if (!project_to_pixel(camera, w, h, add(f.centre, mul(f.world_axes[i], length)), tx, ty)) return f;
        dx[i] = tx - ox, dy[i] = ty - oy;
    }
    f.layout = ui::gizmo_layout(ox, oy, dx, dy);
    if (!f.layout.valid) return f;
    // The handle longest on screen is the least foreshortened, so it gives the scale: a length of
    // 2 seen as 100 pixels is 0.02 world units per pixel, which is then multiplied by
    // kGizmoAxisPixels. Move drags use this to turn pixels into world distance.
    float longest = 0;
    for (int i = 0; i < 3; ++i) longest = std::max(longest, std::hypot(dx[i], dy[i]));
    f.world_per_54px = length * ui::kGizmoAxisPixels / longest;
    f.valid = true;
    return f;
}

GizmoFrame gizmo_frame(const ViewerState& s, HWND window) {
    const int32_t picked = s.pointer.picked_object;
    // Comes before the camera case, so a camera's gizmo also needs a model with triangles.
    if (!has_geometry(s)) return {};
    if (picked < 0) return camera_gizmo_frame(s, window);
    if (size_t(picked) >= s.objects.size()) return {};
    // The model the object carries, where its world matrix puts it; the
    // world bounds of its rows (with what follows it) for an object that
    // carries none. A model shown alone has no rows of its own to measure.
    const Bounds model = s.objects[size_t(picked)].effective_model().bounds;
    const Bounds box = model.valid() ? model : object_world_bounds(s, picked);
    if (!box.valid()) return {};
    // A keyed object stands where its keys put it at the playhead: the
    // centre and the handles go with it as the pane draws it.
    const Mat4 shift = keyed_shift_of_node(s, key_object_index(s));
    // The model's box is in the object's own space and its centre goes through the world matrix;
    // the fallback box is in world space already and takes only the keyed shift.
    const Vec3 centre = vec::transform_point(
        shift, model.valid() ? vec::transform_point(object_world_matrix(s, picked), centre_of(box)) : centre_of(box));
    // Half the box's diagonal: a 2 x 4 x 4 box has a diagonal of 6 and a radius of 3, which makes
    // the handles 1.5 long.
    const float radius = 0.5f * std::sqrt((box.max_x - box.min_x) * (box.max_x - box.min_x) +
                                          (box.max_y - box.min_y) * (box.max_y - box.min_y) +
                                          (box.max_z - box.min_z) * (box.max_z - box.min_z));
    // The handles follow the object's own turn in the space that carries
    // it: a model turned by its file or by the object it follows shows its
    // own axes.
    const Mat4 turn =
        mat4_mul(object_anchor_matrix(s, picked), mat4_from_trs({0, 0, 0}, s.objects[size_t(picked)].r, {1, 1, 1}));
    Vec3 axes[3];
    // Elements 4i to 4i + 2 of the matrix are where it sends axis i. Any scale in them does not
    // matter, as project_gizmo normalises the axes.
    for (int i = 0; i < 3; ++i)
        axes[i] = vec::transform_direction(shift, Vec3{turn.m[4 * i], turn.m[4 * i + 1], turn.m[4 * i + 2]});
    return project_gizmo(s, window, centre, axes, radius * 0.5f);
}

// A square of 144 pixels about the rounded centre: an origin of (300.4, 200.6) gives 228, 129 to
// 372, 273. Empty when no gizmo is shown.
RECT gizmo_rect(const ViewerState& s, HWND window) {
    const GizmoFrame f = gizmo_frame(s, window);
    if (!f.valid) return RECT{};
    const LONG x = LONG(std::lround(f.layout.origin_x)), y = LONG(std::lround(f.layout.origin_y));
    return RECT{x - 72, y - 72, x + 72, y + 72};
}

// `node` is reset first and set before the owning object is looked up, so a miss leaves -1 and a
// hit reports its row whatever the lookup returns.
int32_t object_at_point(const ViewerState& s, HWND window, int32_t x, int32_t y, int64_t& node) {
    node = -1;
    if (!has_geometry(s) || s.objects.empty()) return -1;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return -1;
    const Ray ray = camera_ray_through_pixel(view_camera_for(s, w, h), w, h, float(x) + 0.5f, float(y) + 0.5f);
    PickHit hit;
    if (!pick_scene(s.scene, ray, hit)) return -1;
    node = int64_t(hit.node);
    return int32_t(object_at_row(s.objects, node));
}

int32_t object_at_point(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    int64_t node = -1;
    return object_at_point(s, window, x, y, node);
}

void paint_pane_gizmo(const ViewerState& s, HWND window, ui::Canvas& canvas) {
    const GizmoFrame f = gizmo_frame(s, window);
    if (!f.valid) return;
    // During a drag the held handle stays lit even when the pointer has wandered off it.
    const int32_t active = s.pane_drag == Drag_Gizmo ? s.pointer.gizmo.handle : s.pointer.hovered_handle;
    ui::paint_gizmo(canvas, f.layout, s.pointer.gizmo_mode, active);
}

// Takes the snapshot that the whole drag is measured from. A picked object fills the object part,
// no pick fills the camera part, and a picked index past the end of the list fills neither.
GizmoDragStart gizmo_drag_start(const ViewerState& s, const GizmoFrame& frame, int32_t handle, int32_t x, int32_t y) {
    GizmoDragStart g;
    g.handle = handle;
    g.x = x, g.y = y;
    g.angle = ui::gizmo_drag_angle(frame.layout, float(x), float(y));
    g.frame = frame;
    const int32_t picked = s.pointer.picked_object;
    if (picked >= 0 && size_t(picked) < s.objects.size()) {
        g.object = picked;
        const SceneObjectSource& o = s.objects[size_t(g.object)];
        g.t = o.t, g.r = o.r, g.s = o.s;
        // World bounds at the press; move snapping shifts this box instead of measuring the object
        // again while it moves.
        g.bounds = object_world_bounds(s, g.object);
    } else if (picked < 0) {
        const CameraGizmoStart c = camera_gizmo_start(s);
        g.camera = c.camera;
        g.camera_start = c.start;
    }
    return g;
}

float gizmo_turn_angle(const ViewerState& s, const Vec3& view_forward, int32_t x, int32_t y, bool step_snap) {
    const GizmoDragStart& g = s.pointer.gizmo;
    // The wrap hides the jump where the angle passes from pi to -pi: a press at 3.0 and a pointer
    // at -3.0 differ by -6.0, which becomes a small turn of about 0.28.
    float a = wrap_pi(ui::gizmo_drag_angle(g.frame.layout, float(x), float(y)) - g.angle);
    if (step_snap && s.display_panel.snap.turn_step > 0) {
        // The setting is in degrees: 15 is about 0.262 radians, so a turn of 0.30 snaps to 0.262.
        const float step = s.display_panel.snap.turn_step * kPi / 180;
        a = std::round(a / step) * step;
    }
    const int32_t axis = std::clamp(g.handle, 0, 2);
    // The angle is measured on screen, so its sign flips when the axis points towards the viewer.
    // Without this the object would turn against the pointer when seen from the other side.
    return dot(g.frame.world_axes[axis], view_forward) >= 0 ? a : -a;
}

Vec3 gizmo_move_delta(const GizmoDragStart& g, const Camera& view, int32_t x, int32_t y) {
    const GizmoFrame& f = g.frame;
    // The centre handle moves in the plane of the view. Pixel y grows downwards, hence g.y - y for
    // the up direction.
    if (g.handle == 3) {
        const CameraBasis b = camera_basis(view.eye, view.target, view.up);
        // Dividing by kGizmoAxisPixels undoes the factor put in by project_gizmo and leaves world
        // units per pixel.
        const float k = f.world_per_54px / ui::kGizmoAxisPixels;
        return add(mul(b.up, float(g.y - y) * k), mul(b.right, float(x - g.x) * k));
    }
    const int32_t axis = std::clamp(g.handle, 0, 2);
    return mul(f.world_axes[axis],
               ui::gizmo_axis_drag(f.layout, axis, float(g.x), float(g.y), float(x), float(y)) * f.world_per_54px);
}

// Right and up enlarge, left and down shrink. The exponential makes opposite drags cancel:
// kGizmoAxisPixels to the right gives exp(1.25), about 3.49, and as much to the left about 0.29,
// whose product is 1. It also keeps the factor from turning negative.
float gizmo_centre_size_factor(const GizmoDragStart& g, int32_t x, int32_t y) {
    return std::exp(float((x - g.x) + (g.y - y)) / ui::kGizmoAxisPixels * 1.25f);
}

// An exclusive or: `control` turns snapping off when the setting is on, and on when it is off.
bool gizmo_snapping(const ViewerState& s, bool control) { return (s.display_panel.snap.snap != 0) != control; }

bool gizmo_step_snapping(const ViewerState& s, bool control) {
    return gizmo_snapping(s, control) && (s.display_panel.snap.kinds & Snap_Step);
}

SnapOptions gizmo_snap_options(const ViewerState& s, bool snapping_on) {
    SnapOptions o;
    if (!snapping_on) return o;
    // Only the low eight bits of the kinds fit the options' flags.
    o.flags = uint8_t(s.display_panel.snap.kinds & 0xFF);
    o.step = s.display_panel.snap.move_step;
    return o;
}

// Routes one pointer move by what the press took hold of: a light handle first, then a camera,
// then an object. True means that this move changed something, not that the drag has moved since
// the press.
bool drag_gizmo(ViewerState& s, HWND window, int32_t x, int32_t y, bool control) {
    if (s.handles.light_handle.index >= 0) return drag_light_handle(s, window, x, y);
    const GizmoDragStart& g = s.pointer.gizmo;
    if (g.handle < 0) return false;
    if (const int32_t camera = g.camera; camera >= 0) {
        const std::optional<AnimCamera> moved = camera_gizmo_move(s, window, x, y, control);
        if (moved) place_camera(s.animation, s.display_panel.auto_key_on(), s.anim_time, camera, *moved);
        return moved.has_value();
    }
    if (g.object < 0 || size_t(g.object) >= s.objects.size()) return false;
    // The gizmo as it stood at the press: the whole drag is measured on it.
    const GizmoFrame& f = s.pointer.gizmo.frame;
    if (!f.valid) return false;
    // Turn and Size heed only the step kind, while Move hands all the chosen kinds to snap_drag.
    const bool snapping = gizmo_snapping(s, control);
    const bool step_snap = gizmo_step_snapping(s, control);
    SceneObjectSource& o = s.objects[size_t(g.object)];
    // The placement as the previous move left it, kept for the comparison at the end; the snapshot
    // in `g` is the base for the new values.
    const struct {
        Vec3 t;
        Vec4 r;
        Vec3 s;
    } before{o.t, o.r, o.s};
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const Camera camera = view_camera_for(s, w, h);
    const int32_t mode = s.pointer.gizmo_mode;
    if (mode == ui::gizmo_modes::kTurn) {
        if (g.handle > 2) return false;
        const float a = gizmo_turn_angle(s, normalised(sub(camera.target, camera.eye)), x, y, step_snap);
        const Vec3 local{g.handle == 0 ? 1.0f : 0.0f, g.handle == 1 ? 1.0f : 0.0f, g.handle == 2 ? 1.0f : 0.0f};
        // The turn is multiplied on the right of the press rotation, so it acts about the object's
        // own axis, the one its handle is drawn along.
        o.r = quat_mul(g.r, quat_from_unnormalised_axis(local, a));
    } else if (mode == ui::gizmo_modes::kSize) {
        Vec3 scale = g.s;
        // Steps are counted from the size at the press: from 1 to 1.37 with a step of 0.25 gives
        // 1.25. A result of zero or below would flatten or mirror the object, so the unsnapped
        // value is kept: from 0.5 to 0.1 with a step of 0.5 would reach 0 and stays 0.1.
        const auto snapped = [&](float start, float value) {
            const float size_step = s.display_panel.snap.size_step;
            if (!step_snap || !(size_step > 0)) return value;
            const float v = start + std::round((value - start) / size_step) * size_step;
            return v > 0 ? v : value;
        };
        if (g.handle == 3) {
            const float k = gizmo_centre_size_factor(g, x, y);
            // Each axis is snapped by itself, so an object of uneven size may change its
            // proportions slightly while snapping is on.
            scale = {snapped(g.s.x, g.s.x * k), snapped(g.s.y, g.s.y * k), snapped(g.s.z, g.s.z * k)};
        } else {
            // The same curve as the centre handle, so sizes react alike, but fed by the movement
            // along this handle only.
            const float k = std::exp(ui::gizmo_axis_drag(f.layout, g.handle, float(g.x), float(g.y), float(x),
                                                         float(y)) * 1.25f);
            float* axis = g.handle == 0 ? &scale.x : g.handle == 1 ? &scale.y : &scale.z;
            const float start = *axis;
            *axis = snapped(start, start * k);
        }
        o.s = scale;
    } else {
        Vec3 delta = gizmo_move_delta(g, camera, x, y);
        const bool centre = g.handle == 3;
        const SnapOptions options = gizmo_snap_options(s, snapping);
        // Without bounds from the press there is nothing to align, and the move follows the
        // pointer unsnapped.
        if (options.flags && g.bounds.valid()) {
            SnapContext c;
            // The box is placed where the pointer alone would put it. Starting from the last
            // snapped place instead would make a snap hard to leave.
            c.box = shifted(g.bounds, delta);
            c.start = centre_of(g.bounds);
            c.position = add(c.start, delta);
            // An axis handle passes its direction on so that the snap can keep to it; the centre
            // handle leaves all directions free.
            c.axis_locked = !centre;
            if (!centre) c.axis = f.world_axes[g.handle];
            c.z_up = s.scene.z_up != 0;
            const Bounds& all = s.scene.bounds;
            c.floor_height = s.scene_state.floor_height;
            c.grid_step = nice_grid_step(all);
            c.grid_origin = all.valid() ? centre_of(all) : Vec3{};
            c.camera = camera;
            c.viewport_width = w, c.viewport_height = h;
            c.snap_pixels = kSnapPixels;
            c.mouse_x = float(x), c.mouse_y = float(y);
            for (int32_t i = 0; i < int32_t(s.objects.size()); ++i) {
                // The dragged object is left out, as it would otherwise be offered its own box to
                // snap to.
                if (i == g.object) continue;
                const Bounds b = object_world_bounds(s, i);
                if (b.valid()) c.others.push_back({b, centre_of(b)});
            }
            // The ray through the scene is cast only when the surface kind is chosen.
            if (options.flags & Snap_Surface) add_surface_under_pointer(s, g.object, c);
            const SnapResult r = snap_drag(c, options);
            // The snap's answer is a correction on top of the pointer's move: 1.9 with a
            // correction of 0.1 moves the object by 2.0.
            if (r.snapped) delta = add(delta, r.delta);
        }
        // The position is kept in the space that carries the object: the
        // world move goes back through that space's turn and size.
        o.t = add(g.t, vec::transform_direction(mat4_inverse(object_anchor_matrix(s, g.object)), delta));
    }
    // A pointer that stays within one snapping step gives equal values and returns false.
    return differs(o.t.x, before.t.x) || differs(o.t.y, before.t.y) || differs(o.t.z, before.t.z) ||
           differs(o.r.x, before.r.x) || differs(o.r.y, before.r.y) || differs(o.r.z, before.r.z) ||
           differs(o.r.w, before.r.w) || differs(o.s.x, before.s.x) || differs(o.s.y, before.s.y) ||
           differs(o.s.z, before.s.z);
}

// Carries the dragged placements into the scene's nodes and tells whether anything moved. Lights
// and cameras report true without touching a node.
bool settle_gizmo_drag(ViewerState& s) {
    Scene& scene = s.scene;
    // A light handle's drag composed the scene with every step; a camera
    // moves no node.
    if (s.handles.light_handle.index >= 0 || s.pointer.gizmo.camera >= 0) return true;
    if (s.pointer.picked_object < 0) return false;
    // The placements the drag wrote, with the keyed nodes' offsets at the
    // playhead laid over them: a keyed object moves on from where the pane
    // showed it, and the other keyed objects stay where their keys put them.
    bool moved = pose_scene_nodes(s.objects, scene);
    // The call stands left of the || so that it runs even when the first step already moved
    // something. It must come second, as it lays the keys' offsets over the plain placements.
    moved = place_keyed_nodes_at_playhead(s.animation, posing_objects(s), s.anim_time, scene, s.anim) || moved;
    if (moved) {
        s.pane_frame.requested_key = 0;
        sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
    }
    return moved;
}

// A light's drag has nothing left to settle. For an object the nodes are settled before the
// automatic keys are taken, and a camera has its own ending, which saves the animation.
void end_gizmo_drag(ViewerState& s) {
    if (s.handles.light_handle.index < 0) {
        if (s.pointer.gizmo.camera >= 0)
            end_camera_gizmo_drag(s);
        else {
            settle_gizmo_drag(s);
            auto_key_moved_objects(s);
        }
    }
    // With no handle held, further moves of an object or camera return at once from drag_gizmo
    // until the next press.
    s.pointer.gizmo.handle = -1;
}

}  // namespace tarnwick::dopus
