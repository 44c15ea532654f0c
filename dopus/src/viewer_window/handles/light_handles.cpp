/*
 * Finds where the rig lights and the scene's own lights stand in the world and on the pane, and
 * which of them a pointer hits. Rig lights orbit the model's bounds, and rig_light_handle pins
 * those out of view to the edge of the area the overlays leave free; the handle list and the
 * picker both use it, so they agree on positions. Scene lights are reached from object to row to
 * node, whose matrix gives their pose. The last functions supply distances and pack a rig light's
 * parameters into ids.
 */
#include "viewer_window/handles/light_handles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kPickPixels2 = 144;  // 12 pixels, squared
constexpr float kEdgeInset = 22;
constexpr int32_t kLightIdBase = 0x100000;

const LightRigRecord& rig_of(const ViewerState& s) { return s.display_panel.lighting.rig; }

bool any_rig_light_on(const ViewerState& s) {
    for (const RigLightOverride& l : rig_of(s).lights)
        if (l.on) return true;
    return false;
}

// The floor keeps a flat or empty model from giving a zero radius to code that scales by it.
float model_radius(const ViewerState& s) { return std::max(1e-4f, bounding_sphere(s.scene.bounds)); }

// The scene light whose node is `row`.
const SceneLight* light_at_row(const Scene& scene, int64_t row) {
    for (size_t k = 0; k < scene.lights.size(); ++k) {
        // A light's own node, else the node its position was resolved to.
        int64_t node = scene.lights[k].node;
        if (node < 0 && k < scene.light_nodes.size()) node = scene.light_nodes[k];
        if (node == row) return &scene.lights[k];
    }
    return nullptr;
}

// The matrix is filled before the light is looked up, so it can be written even when null is
// returned. The result points into the scene's light list.
const SceneLight* object_light(const ViewerState& s, int32_t index, Mat4& matrix) {
    if (index < 0 || size_t(index) >= s.objects.size() || !s.objects[size_t(index)].is_light()) return nullptr;
    const int64_t row = object_row(s.objects, index);
    if (row < 0 || uint64_t(row) >= s.scene.nodes.size()) return nullptr;
    matrix = s.scene.nodes[size_t(row)].pending_transform;
    return light_at_row(s.scene, row);
}

}  // namespace

// Overlays 0 and 5 cut the right side, 1 and 2 the bottom, 3 and 4 the top and 6 the left. In a
// pane 800 wide, overlay 0 starting at 600 moves the right side to 600; one starting at 0 is
// ignored, as it would leave no width. Each check uses the rectangle as cut so far, so the order
// affects the result.
RECT pane_free_rect(const ViewerState& s, uint32_t width, uint32_t height) {
    RECT f{0, 0, LONG(width), LONG(height)};
    const std::array<RECT, 7>& o = s.handles.overlays;
    auto shown = [](const RECT& r) { return !IsRectEmpty(&r); };
    if (shown(o[0]) && o[0].left > f.left) f.right = std::min(f.right, o[0].left);
    for (int i : {1, 2})
        if (shown(o[size_t(i)]) && o[size_t(i)].top > f.top) f.bottom = std::min(f.bottom, o[size_t(i)].top);
    for (int i : {3, 4}) {
        // While overlay 6 is shown it takes the left side, and overlay 4 does not cut the top.
        if (i == 4 && shown(o[6])) continue;
        if (shown(o[size_t(i)]) && o[size_t(i)].bottom < f.bottom) f.top = std::max(f.top, o[size_t(i)].bottom);
    }
    if (shown(o[5]) && o[5].left > f.left) f.right = std::min(f.right, o[5].left);
    if (shown(o[6]) && o[6].right < f.right) f.left = std::max(f.left, o[6].right);
    return f;
}

// The pane's render request places the rig from the lights' angles
// unturned (composition/lights/light_table.cpp), so the handles and the aim
// drag do not turn it either.
float rig_turn_angle(const ViewerState& s) {
    (void)s;
    return 0;
}

Vec3 rig_light_position(const ViewerState& s, int32_t light) {
    const Bounds& b = s.scene.bounds;
    const bool z_up = s.scene.z_up != 0;
    const Vec3 centre = b.valid() ? vec::centre_of(b) : Vec3{};
    // An index outside 0 to 2 is clamped to the nearest light instead of reading past the array.
    const size_t i = size_t(std::clamp(light, 0, 2));
    const Vec3 p = orbit_light_position(rig_of(s).lights[i], centre, bounding_sphere(b), z_up);
    const float turn = rig_turn_angle(s);
    if (turn == 0) return p;
    return vec::add(centre, rotate_about_up(vec::sub(p, centre), z_up, turn));
}

// Fails only for an empty pane. A zero direction means the handle is at the light's true place; a
// unit direction means it is pinned and points toward the light.
bool rig_light_handle(const ViewerState& s, int32_t light, const PaneView& view, float& x, float& y, Vec2& direction) {
    const uint32_t width = view.width, height = view.height;
    if (width == 0 || height == 0) return false;
    const Vec3 p = rig_light_position(s, light);
    const RECT free = pane_free_rect(s, width, height);
    const float cx = float(width) / 2, cy = float(height) / 2;
    const Camera& camera = view.camera;
    float px = 0, py = 0;
    float dx = 0, dy = 0;
    if (project_to_pixel(camera, width, height, p, px, py)) {
        if (px >= float(free.left) && px <= float(free.right) && py >= float(free.top) && py <= float(free.bottom)) {
            x = px, y = py;
            direction = {0, 0};  // not pinned
            return true;
        }
        dx = px - cx, dy = py - cy;
    } else {
        // Without a projected pixel, the direction comes from the light's offset along the
        // camera's right and up axes. Up is negated because pane y grows downward.
        const LookAtBasis basis = look_at_basis(camera.eye, camera.target, camera.up);
        const Vec3 v = vec::sub(p, camera.eye);
        dx = vec::dot(v, basis.right), dy = -vec::dot(v, basis.up);
    }
    const float l = std::hypot(dx, dy);
    // A light straight behind the camera has no sideways direction, so its handle goes to the
    // bottom edge.
    if (std::isfinite(l) && l > 0)
        dx /= l, dy /= l;
    else
        dx = 0, dy = 1;
    const float inf = std::numeric_limits<float>::infinity();
    // An axis the direction does not move along stays infinite, so the minimum below picks the
    // other. One is always finite, since the direction is never zero here.
    float tx = inf, ty = inf;
    // In a free 800 by 600 pane, direction (0.8, 0.6) gives tx 472.5 and ty about 463.3; the
    // smaller puts the handle near (770.7, 578), 22 pixels above the bottom. The floor of 1 keeps
    // the step positive when an overlay reaches past the pane's centre.
    if (dx > 0) tx = std::max(1.0f, float(free.right) - kEdgeInset - cx) / dx;
    if (dx < 0) tx = std::max(1.0f, cx - (float(free.left) + kEdgeInset)) / -dx;
    if (dy > 0) ty = std::max(1.0f, float(free.bottom) - kEdgeInset - cy) / dy;
    if (dy < 0) ty = std::max(1.0f, cy - (float(free.top) + kEdgeInset)) / -dy;
    const float t = std::min(tx, ty);
    x = cx + t * dx, y = cy + t * dy;
    direction = {dx, dy};
    return true;
}

// An aim drag keeps the handles shown after the pointer leaves the pane.
bool rig_handles_shown(const ViewerState& s) {
    return s.content_kind == ContentKind::model && light_editing_shown(s) && any_rig_light_on(s) &&
           (s.pointer.inside || s.handles.aimed_light >= 0);
}

std::vector<RigHandlePoint> rig_handle_points(const ViewerState& s, HWND window) {
    std::vector<RigHandlePoint> out;
    if (!rig_handles_shown(s)) return out;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    for (int32_t i = 0; i < 3; ++i) {
        if (!rig_of(s).lights[size_t(i)].on) continue;
        // Lights that are off are skipped, so a place in the list is not a light number; the point
        // carries its own.
        RigHandlePoint p{i};
        Vec2 d;
        if (!rig_light_handle(s, i, pane_view_sized(s, w, h), p.x, p.y, d)) continue;
        p.dx = d.x, p.dy = d.y;
        out.push_back(p);
    }
    return out;
}

int32_t pick_rig_handle(const ViewerState& s, uint32_t width, uint32_t height, float x, float y) {
    if (!rig_handles_shown(s)) return -1;
    const int32_t selected = s.display_panel.lighting.selected_light;
    int32_t best = -1;
    // If lights 0 and 2 are both 5 pixels away, light 0 is found first and keeps the hit unless
    // light 2 is the selected one.
    float best_d2 = kPickPixels2;
    for (int32_t i = 0; i < 3; ++i) {
        if (!rig_of(s).lights[size_t(i)].on) continue;
        float hx = 0, hy = 0;
        Vec2 d;
        if (!rig_light_handle(s, i, pane_view_sized(s, width, height), hx, hy, d)) continue;
        const float d2 = (hx - x) * (hx - x) + (hy - y) * (hy - y);
        // Within the radius, or on its edge (or level with the best) for
        // the light the panel has selected.
        if (d2 < best_d2 || (d2 == best_d2 && i == selected)) best = i, best_d2 = d2;
    }
    return best;
}

bool scene_light_pose(const ViewerState& s, int32_t index, Vec3& position, Vec3& direction) {
    Mat4 m;
    const SceneLight* light = object_light(s, index, m);
    if (!light) return false;
    position = vec::transform_point(m, light->position);
    const Vec3 d = vec::transform_direction(m, light->direction);
    const float l = vec::length(d);
    // The zero test must come first, because the next test would also accept zero and give the
    // opposite direction. A zero or NaN length yields -z, an infinite or tiny one +z.
    if (l == 0 || std::isnan(l))
        direction = {0, 0, -1};
    else if (!std::isfinite(l) || l <= 1e-12f)
        direction = {0, 0, 1};
    else
        direction = vec::mul(d, 1 / l);
    return true;
}

bool object_light_frame(const ViewerState& s, int32_t index, LightFrame& frame) {
    const SceneLight* light = object_light(s, index, frame.matrix);
    if (!light || !scene_light_pose(s, index, frame.position, frame.direction)) return false;
    frame.light = *light;
    // A reference nearly parallel to the direction would make the cross product vanish, so steep
    // lights use x instead of y. Straight down, (0, -1, 0), gives side (0, 0, 1) and up (-1, 0,
    // 0).
    const Vec3 ref = std::fabs(frame.direction.y) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    frame.side = normalize_or_up(vec::cross(frame.direction, ref));
    frame.up = vec::cross(frame.direction, frame.side);
    return true;
}

int32_t pick_scene_light(const ViewerState& s, uint32_t width, uint32_t height, float x, float y) {
    if (s.content_kind != ContentKind::model || width == 0 || height == 0) return -1;
    const Camera camera = view_camera_for(s, width, height);
    int32_t best = -1;
    float best_d2 = kPickPixels2;
    for (size_t i = 0; i < s.objects.size(); ++i) {
        if (!s.objects[i].is_light() || is_hidden_on_chain(s.objects, i)) continue;
        // With light editing off, only the light already picked can be hit.
        if (!light_editing_shown(s) && int32_t(i) != s.pointer.picked_object) continue;
        Vec3 p, d;
        float px = 0, py = 0;
        if (!scene_light_pose(s, int32_t(i), p, d) || !project_to_pixel(camera, width, height, p, px, py)) continue;
        const float d2 = (px - x) * (px - x) + (py - y) * (py - y);
        if (d2 < best_d2) best = int32_t(i), best_d2 = d2;
    }
    return best;
}

// Without valid bounds there is no centre to measure from, so the model radius stands in for the
// distance.
void scene_point_distance(const ViewerState& s, const Vec3& point, float& distance, float& radius) {
    radius = model_radius(s);
    if (s.scene.bounds.valid())
        distance = std::max(1e-4f, vec::length(vec::sub(point, vec::centre_of(s.scene.bounds))));
    else
        distance = radius;
}

// Both outputs are written in every case; an object without a light gets the model radius for
// each.
void scene_light_distance(const ViewerState& s, int32_t index, float& distance, float& radius) {
    Vec3 p, d;
    if (s.scene.bounds.valid() && scene_light_pose(s, index, p, d)) {
        scene_point_distance(s, p, distance, radius);
        return;
    }
    radius = model_radius(s);
    distance = radius;
}

float light_distance_to(const ViewerState& s, const Vec3& point) {
    const float radius = model_radius(s);
    if (!s.scene.bounds.valid()) return radius;
    return std::max(radius, vec::length(vec::sub(point, vec::centre_of(s.scene.bounds))));
}

// Each light owns a block of 16 ids and uses the first 9. Light 2, parameter 4 is the base plus
// 36.
int32_t light_parameter_id(int32_t light, int32_t parameter) {
    if (light < 0 || light > 2 || parameter < 0 || parameter > 8) return -1;
    return kLightIdBase + 16 * light + parameter;
}

bool decode_light_parameter_id(int32_t id, int32_t& light, int32_t& parameter) {
    // The wider type keeps the subtraction from overflowing for very negative ids.
    const int64_t k = int64_t(id) - kLightIdBase;
    // Offset 36 decodes to light 2, parameter 4. Offset 25 would be parameter 9 of light 1 and is
    // refused, leaving the outputs untouched.
    if (k < 0 || k >= 48 || k % 16 > 8) return false;
    light = int32_t(k / 16), parameter = int32_t(k % 16);
    return true;
}

// The cases follow the parameter numbers in the ids, so reordering them would make existing ids
// read other fields.
float light_parameter(const RigLightOverride& l, int32_t parameter) {
    switch (parameter) {
    case 0: return l.on ? 1.0f : 0.0f;
    case 1: return l.azimuth;
    case 2: return l.elevation;
    case 3: return l.distance;
    case 4: return l.intensity;
    case 5: return l.size;
    case 6: return l.color[0];
    case 7: return l.color[1];
    case 8: return l.color[2];
    default: return 0;
    }
}

}  // namespace tarnwick::dopus
