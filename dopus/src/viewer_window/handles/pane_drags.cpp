/*
 * Turns pointer positions in a model pane into edits: aiming rig lights, moving the landmarks of
 * the manual rig and panning the orbit view, with helpers for hand and finger bones. The light and
 * pan drags come in two steps: light_aim_at and view_pan_pose compute a result from a const state,
 * then aim_panel_light and drag_view_pan store it and ask for a repaint. Landmark drags change
 * PaneHandles directly, and wrap that in a repaint only when something moved. Pixels become world
 * positions through a camera ray made unit length, so distances along it are in world units.
 */
#include "viewer_window/handles/pane_drags.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// Mirror twins of the manual rig's landmarks (0 to 2 lie on the mid-plane).
int32_t mirror_twin(int32_t i) {
    // From 3 on, an odd index pairs with the next even one: 3 with 4, 9 with 10. A new landmark
    // has to keep this pairing, or a drag would move the wrong twin.
    if (i < 3 || i >= kLandmarkCount) return -1;
    return (i % 2 == 1) ? i + 1 : i - 1;
}

Vec3 unit(const Vec3& v) {
    const float l = vec::length(v);
    // A vector of zero or non-finite length comes back unchanged, so a caller cannot take the
    // result to be of unit length for such input.
    return l > 0 && std::isfinite(l) ? vec::mul(v, 1 / l) : v;
}

Ray unit_ray(const Ray& r) { return Ray{r.origin, unit(r.direction)}; }

Vec3 view_direction(const Camera& c) { return unit(vec::sub(c.target, c.eye)); }

// Steps back twice the signed distance to the plane, which is right only for a unit normal: with
// the plane at x = 1 and normal (1, 0, 0), a point at x = 3 goes to 3 - 2 * 2 = -1.
Vec3 reflect_point(const Vec3& p, const Vec3& o, const Vec3& n) {
    return vec::sub(p, vec::mul(n, 2 * vec::dot(vec::sub(p, o), n)));
}
Vec3 reflect_vector(const Vec3& v, const Vec3& n) { return vec::sub(v, vec::mul(n, 2 * vec::dot(v, n))); }

}  // namespace

std::optional<LightAim> light_aim_at(const ViewerState& s, HWND window, int32_t light, int32_t x, int32_t y) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0 || light < 0 || light > 2) return std::nullopt;
    const RigLightOverride& l = s.display_panel.lighting.rig.lights[size_t(light)];
    const Bounds& b = s.scene.bounds;
    const bool z_up = s.scene.z_up != 0;
    const Vec3 centre = b.valid() ? vec::centre_of(b) : Vec3{};
    // The light's distance counts in bounding radii. The floor of 1.1 keeps the sphere being aimed
    // on outside the model's bounding sphere.
    const float radius = bounding_sphere(b) * std::max(1.1f, l.distance);
    const Ray ray = unit_ray(camera_ray_through_pixel(view_camera_for(s, w, h), w, h, float(x), float(y)));
    // The ray's point nearest the centre, stepped back to the sphere when
    // the ray passes inside it.
    float t = vec::dot(vec::sub(centre, ray.origin), ray.direction);
    const Vec3 nearest = vec::add(ray.origin, vec::mul(ray.direction, t));
    const float d2 = vec::dot(vec::sub(nearest, centre), vec::sub(nearest, centre));
    // Half the chord is taken off, which gives the crossing nearer the ray's origin: radius 5 and
    // a ray passing 3 from the centre step back by 4. A ray that misses the sphere keeps its
    // nearest point, which serves as well because only the direction from the centre is used.
    if (d2 < radius * radius) t -= std::sqrt(radius * radius - d2);
    const Vec3 at = vec::add(ray.origin, vec::mul(ray.direction, t));
    // The angles are stored without the rig's turn, so the turn is taken out here; otherwise it
    // would be counted twice when the light is placed.
    const Vec3 direction = rotate_about_up(vec::sub(at, centre), z_up, -rig_turn_angle(s));
    LightAim aim{l.azimuth, l.elevation};
    direction_to_angles(direction, z_up, aim.azimuth, aim.elevation);
    return aim;
}

void aim_panel_light(DisplayPanel& panel, PaneFrameState& frame, HWND window, int32_t light, const LightAim& aim) {
    if (light < 0 || light > 2) return;
    RigLightOverride& l = panel.lighting.rig.lights[size_t(light)];
    l.azimuth = aim.azimuth;
    l.elevation = aim.elevation;
    // A light aimed by hand makes the rig no setup of the lighting card.
    panel.show_lighting_setup(-1);
    panel.refresh_lighting();
    frame.requested_key = 0;
    InvalidateRect(window, nullptr, FALSE);
}

// Starts from lighting setup 0 and rewrites each light's angles relative to the current yaw, then
// returns the focal length in millimetres for the panel's lens.
float seed_panel_light_rig(const Scene& scene, const ViewCameras& v, DisplayPanel& panel) {
    panel.apply_lighting_setup(0);
    const Bounds& b = scene.bounds;
    const bool z_up = scene.z_up != 0;
    const Vec3 centre = b.valid() ? vec::centre_of(b) : Vec3{};
    const float radius = bounding_sphere(b);
    const float yaw = v.free_camera ? v.free_target.yaw : v.orbit_target.yaw;
    for (RigLightOverride& l : panel.lighting.rig.lights) {
        Vec3 p = orbit_light_position(l, centre, radius, z_up);
        // With the orbit camera this turn and the opposite one below cancel, so the lights keep
        // their angles relative to the view. With the free camera only the turn by -yaw remains,
        // so the angles describe the setup's world positions as seen from that yaw.
        if (!v.free_camera) p = vec::add(centre, rotate_about_up(vec::sub(p, centre), z_up, yaw));
        direction_to_angles(rotate_about_up(vec::sub(p, centre), z_up, -yaw), z_up, l.azimuth, l.elevation);
    }
    panel.refresh_lighting();
    const LensState& lens = panel.lens;
    // A sensor index outside the list falls back to the first sensor.
    const size_t sensor = lens.sensor >= 0 && size_t(lens.sensor) < sensors().size() ? size_t(lens.sensor) : 0;
    return float(focal_length_mm(lens.fov, sensors()[sensor].height_mm));
}

bool body_mirror_plane(const std::array<RigLandmark, kLandmarkCount>& marks, Vec3& point, Vec3& normal) {
    // The pair 3 and 4 is preferred; 9 and 10 serve when that pair is not fully placed or its
    // points coincide. Points at x = 2 and x = -4 give a plane through x = -1 with normal (1, 0,
    // 0).
    for (auto [a, b] : {std::pair{3, 4}, std::pair{9, 10}}) {
        const RigLandmark &p = marks[size_t(a)], &q = marks[size_t(b)];
        if (!p.placed || !q.placed) continue;
        const Vec3 d = vec::sub(p.point, q.point);
        const float l = vec::length(d);
        // Written as a negated comparison so that a NaN length is refused along with zero.
        if (!(l > 0) || !std::isfinite(l)) continue;
        point = vec::mul(vec::add(p.point, q.point), 0.5f);
        normal = vec::mul(d, 1 / l);
        return true;
    }
    return false;
}

bool fitting_guide_point(const ViewerState& s, int32_t guide, Vec3& point) {
    if (guide < 0 || guide >= kLandmarkCount) return false;
    const RigLandmark& mark = s.handles.landmarks[size_t(guide)];
    // A landmark moved by hand wins over the guide that the rig holds for the same index.
    if (mark.moved) {
        point = mark.point;
        return true;
    }
    if (!s.rig.guides.placed[size_t(guide)]) return false;
    point = s.rig.guides.positions[size_t(guide)];
    return true;
}

void take_fitting_guides(const AutorigGuides& guides, PaneHandles& handles) {
    for (int32_t i = 0; i < kLandmarkCount; ++i) {
        RigLandmark& mark = handles.landmarks[size_t(i)];
        // Hand-moved landmarks are kept, so a new set of guides replaces only the ones nobody has
        // dragged.
        if (mark.moved) continue;
        mark.placed = guides.placed[size_t(i)] != 0;
        mark.point = guides.positions[size_t(i)];
    }
}

bool drag_rig_landmark_in(PaneHandles& h, const PaneView& view, float x, float y) {
    const int32_t i = h.dragged_landmark;
    const uint32_t width = view.width, height = view.height;
    if (i < 0 || i >= kLandmarkCount || width == 0 || height == 0) return false;
    RigLandmark& mark = h.landmarks[size_t(i)];
    if (!mark.placed) return false;
    const Camera& camera = view.camera;
    const Ray ray = unit_ray(camera_ray_through_pixel(camera, width, height, x, y));
    Vec3 hit;
    // The landmark slides in the plane through its present position that faces the camera, so it
    // keeps its depth in the view. Without a hit nothing has been changed yet.
    if (!vec::ray_plane_hit(ray.origin, ray.direction, mark.point, view_direction(camera), hit)) return false;
    Vec3 plane_point, plane_normal;
    // Must be read before the mark moves: the dragged landmark may be one of the pair that defines
    // the plane, and the plane would then shift with the drag. Since the twin is placed as an
    // exact mirror image, the next move finds the same plane again.
    const bool plane = body_mirror_plane(h.landmarks, plane_point, plane_normal);
    mark.point = hit;
    mark.placed = mark.moved = true;
    mark.ray = ray;
    const int32_t twin = mirror_twin(i);
    // Without a mirror plane, or for a mid-plane landmark, just the dragged mark moves.
    if (twin >= 0 && plane) {
        RigLandmark& other = h.landmarks[size_t(twin)];
        other.point = reflect_point(hit, plane_point, plane_normal);
        other.ray = Ray{reflect_point(ray.origin, plane_point, plane_normal), reflect_vector(ray.direction, plane_normal)};
        other.placed = other.moved = true;
    }
    return true;
}

bool drag_rig_landmark(PaneHandles& handles, const PaneView& view, HWND window, int32_t x, int32_t y) {
    const bool moved = drag_rig_landmark_in(handles, view, float(x), float(y));
    if (moved) InvalidateRect(window, nullptr, FALSE);
    return moved;
}

// Works from the orbit saved in the pointer state and the whole distance from the anchor, not from
// the previous move, so rounding does not build up over a long drag.
OrbitPose view_pan_pose(const ViewerState& s, uint32_t width, uint32_t height, int32_t x, int32_t y) {
    const PointerState& p = s.pointer;
    OrbitPose pose = p.saved_orbit;
    if (width == 0 || height == 0) return pose;
    const bool z_up = s.scene.z_up != 0;
    const Camera camera = fit_camera_to_bounds(s.scene.bounds, z_up, float(width) / float(height), pose, kPaneFov, 0);
    const Vec3 f = unit(vec::sub(camera.target, camera.eye));
    const Vec3 r = unit(vec::cross(f, camera.up));
    const Vec3 u = vec::cross(r, f);
    // Half the view's height at the target distance.
    const float half = camera.projection == 1 ? camera.view_half_height
                                              : vec::length(vec::sub(camera.target, camera.eye)) *
                                                    std::tan(camera.fov_y_radians / 2);
    // World units per pixel at the target's distance: a half height of 2 in a pane 800 pixels high
    // gives 0.005, so the point under the pointer at that depth follows it.
    const float k = 2 * half / float(height);
    // The target moves against the pointer horizontally, which makes the scene move with it. The
    // vertical sign is the opposite because pixel y grows downwards.
    Vec3 offset = vec::add(vec::sub(pose.offset, vec::mul(r, float(x - p.anchor_x) * k)),
                           vec::mul(u, float(y - p.anchor_y) * k));
    const float limit = 3 * bounding_sphere(s.scene.bounds);
    const float l = vec::length(offset);
    // The pan is held within three bounding radii by shortening the offset along its own
    // direction: a length of 12 with a limit of 6 is halved.
    if (l > limit && std::isfinite(l)) offset = vec::mul(offset, limit / l);
    // A non-finite result is dropped and the saved offset stays, so a broken value cannot enter
    // the stored pose.
    if (std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(offset.z)) pose.offset = offset;
    return pose;
}

std::optional<OrbitPose> panned_view_pose(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return std::nullopt;
    return view_pan_pose(s, w, h, x, y);
}

void drag_view_pan(ViewCameras& cameras, CameraViewState& camera_view, FrameLoop& loop,
                   HWND window, const std::optional<OrbitPose>& panned) {
    if (!panned) return;
    // Target and shown pose are set together, which leaves no difference for a glide to close and
    // lets the view follow the pointer at once.
    cameras.orbit_target = cameras.orbit_shown = *panned;
    leave_camera_view(camera_view);
    stop_frame_loop(loop);
    InvalidateRect(window, nullptr, FALSE);
}

int32_t hand_of_selected_bone(const ViewerState& s) {
    const Scene& scene = s.scene;
    const int32_t left = scene.find_bone("hand_l"), right = scene.find_bone("hand_r");
    int32_t b = s.handles.selected_bone;
    // Parents come before children, so the walk ends within the bone count.
    for (size_t steps = 0; b >= 0 && size_t(b) < scene.bones.size() && steps <= scene.bones.size(); ++steps) {
        // The selected bone itself counts, so selecting the hand gives that hand; a bone with
        // neither hand above it ends at the root with -1.
        if (b == left || b == right) return b;
        b = scene.bones[size_t(b)].parent;
    }
    return -1;
}

// Slot f * 3 + k - 1 holds joint k (1 to 3) of finger f: the second joint of the middle finger is
// slot 7, looked up as "middle_02_l" on the left hand. A hand bone with any name but "hand_l" is
// treated as the right one.
std::array<int32_t, 15> finger_bones(const Scene& scene, int32_t hand) {
    std::array<int32_t, 15> out;
    out.fill(-1);
    if (hand < 0 || size_t(hand) >= scene.bones.size()) return out;
    const char* side = scene.bones[size_t(hand)].name == "hand_l" ? "_l" : "_r";
    static const char* const fingers[5] = {"thumb", "index", "middle", "ring", "pinky"};
    for (int f = 0; f < 5; ++f)
        for (int k = 1; k <= 3; ++k)
            out[size_t(f * 3 + k - 1)] = scene.find_bone(std::string(fingers[f]) + "_0" + char('0' + k) + side);
    return out;
}

float mean_finger_curl(const std::array<float, 5>& c) { return (c[0] + c[1] + c[2] + c[3] + c[4]) / 5; }

// Rodrigues' rotation formula, with the angle in radians and k of unit length: (1, 0, 0) about (0,
// 0, 1) by a quarter turn gives (0, 1, 0). A longer or shorter k would distort the vector as well
// as turn it.
Vec3 rotate_about_axis(const Vec3& v, const Vec3& k, float a) {
    const float c = std::cos(a), s = std::sin(a);
    return vec::add(vec::add(vec::mul(v, c), vec::mul(vec::cross(k, v), s)), vec::mul(k, vec::dot(k, v) * (1 - c)));
}

}  // namespace tarnwick::dopus
