/*
 * Casts a pane pixel into the model as a ray and re-aims the window's cameras at the point it
 * hits, or at a preset's angles. Both the refocus and the presets write the new aim into the orbit
 * first; the free camera then glides to the walk pose derived from it, while the orbit camera
 * needs only the frame loop. Landmark points, the reduced frame size and the orientation of a
 * joint's ring are smaller calculations beside that.
 */
#include "viewer_window/pane/view_operations.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// The model point under pixel (x, y) of the pane as it is drawn now.
bool model_point_at(const ViewerState& s, HWND window, int32_t x, int32_t y, Vec3& point) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    // A pane without area has no pixel to cast through and a scene without indices has no triangle
    // to hit, so both count as a miss before a camera is built.
    if (w == 0 || h == 0 || s.content_kind != ContentKind::model || s.scene.indices.empty()) return false;
    const Ray ray = camera_ray_through_pixel(view_camera_for(s, w, h), w, h, float(x), float(y));
    return ray_hit_point(s.scene, ray, point);
}

}  // namespace

bool focus_on_point(ViewerState& s, HWND window, const Vec3& point) {
    s.camera_card.looked_through = false;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const float aspect = h > 0 ? float(w) / float(h) : 1.0f;
    const bool z_up = s.scene.z_up != 0;
    ViewCameras& v = s.view_cameras;
    const OrbitPose aimed = orbit_about_point(v.orbit_target, point, s.scene.bounds, z_up, aspect, kPaneFov);
    if (v.free_camera) {
        // The orbit is stored here too, so that it agrees with the walk pose the glide ends in.
        v.orbit_target = aimed;
        start_view_glide(s, window,
                         {walk_pose_from_orbit_pose(s.scene.bounds, z_up, aspect, aimed, kPaneFov), true});
    } else {
        v.orbit_target = aimed;
        start_frame_loop(s.frame_loop, s.pane_frame, window);
    }
    send_host_zoom(window, s);
    return true;
}

bool focus_at_pixel(ViewerState& s, HWND window, int32_t x, int32_t y) {
    // A parallel view keeps its aim: a refocus would only slide the picture.
    if (s.camera_view.projection == projections::kParallel) return false;
    Vec3 point;
    if (!model_point_at(s, window, x, y, point)) return false;
    return focus_on_point(s, window, point);
}

std::optional<Vec3> model_point_under(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    Vec3 point;
    if (!model_point_at(s, window, x, y, point)) return std::nullopt;
    return point;
}

bool add_landmark_point(PaneViewState& p, HWND window, const std::optional<Vec3>& point) {
    if (p.landmark_points.size() >= kLandmarkPointLimit) return false;
    if (!point) return false;
    p.landmark_points.push_back(*point);
    // Tested again after the push, so the mode ends with the point that fills the list and not
    // with the next refused press.
    if (p.landmark_points.size() >= kLandmarkPointLimit) p.landmark_mode = false;
    InvalidateRect(window, nullptr, FALSE);
    return true;
}

namespace {

float dot3(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross3(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The unit vector, or false for one too short to have a direction.
bool unit3(Vec3& v) {
    // The negated comparison also refuses a NaN length, which compares false with everything; on
    // false the vector is left as it was.
    const float length = std::sqrt(dot3(v, v));
    if (!(length > 1e-12f) || !std::isfinite(length)) return false;
    v = {v.x / length, v.y / length, v.z / length};
    return true;
}

}  // namespace

// Splits the axis into a part along the line of sight (facing) and a direction on the screen
// (cosine, sine). With the eye at (0,0,5) looking at a joint in the origin, up (0,1,0) and axis
// (1,0,0), right is (1,0,0), so facing is 0, cosine 1 and sine 0. The axis is not normalised here:
// facing stays within 0..1 only for a unit axis.
RingOrientation ring_orientation(const Camera& camera, const Vec3& joint, const Vec3& axis) {
    RingOrientation r;
    Vec3 sight{joint.x - camera.eye.x, joint.y - camera.eye.y, joint.z - camera.eye.z};
    Vec3 forward{camera.target.x - camera.eye.x, camera.target.y - camera.eye.y, camera.target.z - camera.eye.z};
    Vec3 right = cross3(forward, camera.up);
    // The defaults are returned when the eye lies on the joint or on the target, or when the
    // camera's up runs along its view direction.
    if (!unit3(sight) || !unit3(forward) || !unit3(right)) return r;
    const Vec3 up = cross3(right, forward);
    r.facing = std::fabs(dot3(sight, axis));
    const float across = dot3(axis, right), upward = dot3(axis, up);
    const float length = std::sqrt(across * across + upward * upward);
    // An axis pointing straight at the viewer has no direction on the screen; cosine and sine then
    // keep their defaults although facing is set.
    if (length > 1e-12f && std::isfinite(length)) {
        r.cosine = across / length;
        r.sine = upward / length;
    }
    return r;
}

ReducedSize reduced_detail_size(bool enabled, float moving_height, uint32_t width, uint32_t height) {
    ReducedSize r;
    if (!enabled || height == 0 || !std::isfinite(moving_height)) return r;
    // Rounded before the comparison: 1079.6 in a pane 1080 high becomes 1080 and reduces nothing.
    // A moving height of 540 in a 1920 by 1080 pane gives 960 by 540.
    const double h = std::round(double(moving_height));
    if (!(h < double(height))) return r;
    r.reduced = true;
    r.height = uint32_t(std::max(16.0, h));
    r.width = uint32_t(std::max(1.0, std::round(double(r.height) * width / height)));
    return r;
}

namespace {

// The panel lists isometric, iso 2:1, front, right, back, left, top and
// bottom; the pose table has back and left before right.
OrbitPose preset_pose(int32_t index) {
    // Panel index 3 (right) reads pose 5, while 4 and 5 (back, left) read poses 3 and 4. The index
    // is not checked here, so callers must do it first.
    static constexpr int kPoseOf[kViewPresetCount] = {0, 1, 2, 5, 3, 4, 6, 7};
    return view_preset_pose(kPoseOf[index]);
}

}  // namespace

int32_t shown_view_preset(const ViewerState& s) {
    const int32_t n = s.handles.view_preset;
    if (n < 0 || n >= kViewPresetCount || s.view_cameras.free_camera ||
        s.camera_view.projection != projections::kParallel)
        return -1;
    const OrbitPose preset = preset_pose(n);
    const OrbitPose& o = s.view_cameras.orbit_target;
    // Exact equality works because apply_view_preset copies these same angles into the orbit; a
    // turned view is recognised here without the remembered index having to be reset.
    return o.yaw == preset.yaw && o.pitch == preset.pitch ? n : -1;
}

bool apply_view_preset(ViewerState& s, HWND window, int32_t index) {
    if (s.content_kind != ContentKind::model || index < 0 || index >= kViewPresetCount) return false;
    const OrbitPose preset = preset_pose(index);
    ViewCameras& v = s.view_cameras;
    v.orbit_target.yaw = preset.yaw;
    v.orbit_target.pitch = preset.pitch;
    // A preset is a drawing's view: parallel, with the parallel field.
    set_projection(s.camera_view, s.display_panel, s.frame_loop, s.pane_frame, nullptr, 1);
    s.camera_view.vertical_fov = kParallelFov;
    s.display_panel.set_parallel(true);
    s.handles.view_preset = index;
    s.camera_view.named_viewpoint = index;
    if (s.camera_card.looked_through)
        look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, window));
    if (v.free_camera) {
        uint32_t w = 0, h = 0;
        // Without a window the size stays 0 and the aspect falls back to 1.
        if (window) pane_size(window, w, h);
        const float aspect = w && h ? float(w) / float(h) : 1.0f;
        start_view_glide(
            s, window,
            {walk_pose_from_orbit_pose(s.scene.bounds, s.scene.z_up != 0, aspect, v.orbit_target, kParallelFov), true});
    } else {
        s.camera_view.held_view = false;
    }
    if (window) {
        start_frame_loop(s.frame_loop, s.pane_frame, window);
        send_host_zoom(window, s);
    }
    return true;
}

}  // namespace tarnwick::dopus
