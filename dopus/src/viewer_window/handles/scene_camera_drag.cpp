/*
 * Turns pointer travel into an edited scene camera, and keeps camera indices right when a camera
 * is removed. A press takes a snapshot of the camera, its aim point and the pane's camera;
 * beginning the drag stores that snapshot in the window's handles with the drag mode. Each move
 * then works out the camera afresh from the snapshot and the whole travel since the press, stores
 * it as a key or in the camera itself, and points the view through it again. A camera index of -1
 * in the stored drag means that no drag is running.
 */
#include "viewer_window/handles/scene_camera_drag.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/anim/timeline_cameras.h"
#include "viewer_window/cameras/camera_choice.h"
#include "viewer_window/cameras/view_cameras.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/camera_readouts.h"
#include "viewer_window/handles/pane_drags.h"
#include "viewer_window/handles/vec_ops.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

namespace {

// The negated test also sends a NaN length to the fallback, which a plain "l <= 1e-12" would let
// through.
Vec3 normalised_or(const Vec3& v, const Vec3& fallback) {
    const float l = vec::length(v);
    if (!(l > 1e-12f) || !std::isfinite(l)) return fallback;
    return vec::mul(v, 1 / l);
}

}  // namespace

int32_t camera_under_edit(const ViewerState& s) {
    const int32_t k = shown_camera_track(s);
    return k >= 0 && s.scene_tree_state.selected_special_row == kSceneCameraRowFirst + k ? k : -1;
}

AnimCamera scene_camera_after_drag(const SceneCameraDrag& press, bool orbit, float dx, float dy, uint32_t height) {
    const AnimCamera& start = press.start;
    const Vec3& aim = press.aim;
    const Camera& pane = press.pane;
    AnimCamera c = start;
    if (height == 0) return c;
    const CameraBasis basis = camera_basis(pane.eye, pane.target, pane.up);
    const Vec3 &right = basis.right, &up = basis.up;
    // The floor keeps the distance above zero when the eye sits on its aim, so the orbit below
    // still puts the eye off the aim.
    const float distance = std::max(1e-6f, vec::length(vec::sub(aim, start.eye)));
    // With a field of view of 90 degrees, an aim 10 units away and a pane 1000 pixels tall, a
    // pixel is 2 x 1 x 10 / 1000 = 0.02 units. Dragging 50 pixels right moves eye and aim 1 unit
    // left, so what lies at the aim's distance stays under the pointer.
    if (!orbit) {
        const float per_pixel = pane.projection == 1
                                    ? 2 * pane.view_half_height / float(height)
                                    : 2 * std::tan(pane.fov_y_radians / 2) * distance / float(height);
        const Vec3 offset = vec::sub(vec::mul(up, per_pixel * dy), vec::mul(right, per_pixel * dx));
        c.eye = vec::add(start.eye, offset);
        c.aim = vec::add(aim, offset);
        return c;
    }
    const Vec3 axis = normalised_or(pane.up, {0, 1, 0});
    Vec3 v = rotate_about_axis(vec::sub(start.eye, aim), axis, -kCameraOrbitPerPixel * dx);
    const Vec3 side = vec::cross(axis, v);
    // An eye straight above or below the aim gives no side axis to tilt about, so the pitch is
    // skipped there.
    if (vec::length(side) > 1e-6f) {
        const float e = std::asin(std::clamp(vec::dot(axis, normalised_or(v, axis)), -1.0f, 1.0f));
        // The limit applies to the resulting elevation, not to the travel: from 1.5 radians, 20
        // pixels down ask for 1.65 and get 1.5697963, a turn of about 0.07. Past the pole the side
        // axis would flip. The turn below is negated because a positive angle about axis x v leads
        // away from the axis.
        const float e2 = std::clamp(e + kCameraOrbitPerPixel * dy, -kCameraPitchLimit, kCameraPitchLimit);
        v = rotate_about_axis(v, normalised_or(side, {1, 0, 0}), -(e2 - e));
    }
    // Scaling back to the distance at the press keeps rounding in the two rotations from changing
    // the orbit's radius.
    c.eye = vec::add(aim, vec::mul(normalised_or(v, {0, 0, 1}), distance));
    return c;
}

void place_camera(AnimAsset& animation, bool auto_key, double time, int32_t k, const AnimCamera& moved) {
    if (k < 0 || size_t(k) >= animation.cameras.size()) return;
    if (auto_key || camera_has_keys(animation.tracks, k)) {
        key_camera_pose(animation.tracks, k, float(time), moved);
        return;
    }
    AnimCamera& c = animation.cameras[size_t(k)];
    c.eye = moved.eye;
    // A camera aimed at a part keeps looking at it.
    if (c.aim_node < 0) c.aim = moved.aim;
    c.lens_mm = moved.lens_mm;
}

std::optional<SceneCameraPress> scene_camera_press(const ViewerState& s, HWND window, bool orbit, int32_t x,
                                                  int32_t y) {
    const int32_t k = camera_under_edit(s);
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (k < 0 || w == 0 || h == 0) return std::nullopt;
    SceneCameraPress press;
    SceneCameraDrag& d = press.drag;
    d.camera = k;
    d.start = camera_at(s.animation.cameras, s.animation.tracks, k, float(s.anim_time));
    d.aim = camera_aim_point(s.scene, d.start);
    // Frozen for the whole drag: the view follows the moved camera, so reading it again on a move
    // would feed the drag's own result into the next offset.
    d.pane = view_camera_for(s, w, h);
    d.x = x, d.y = y;
    press.orbit = orbit;
    return press;
}

// Without a press nothing is touched, neither the drag mode nor the capture.
bool begin_scene_camera_drag(const std::optional<SceneCameraPress>& press, SceneCameraDrag& d, int32_t& pane_drag,
                             PointerState& pointer, PaneFrameState& frame, HWND window) {
    if (!press) return false;
    d = press->drag;
    pane_drag = press->orbit ? Drag_Track_Orbit : Drag_Track_Pan;
    if (GetCapture() != window) SetCapture(window);
    pointer.anchor_x = pointer.last_x = pointer.press_x = d.x;
    pointer.anchor_y = pointer.last_y = pointer.press_y = d.y;
    start_moving_samples(frame);
    return true;
}

void drag_scene_camera(ViewerState& s, HWND window, int32_t x, int32_t y) {
    const SceneCameraDrag& d = s.handles.camera_drag;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (d.camera < 0 || size_t(d.camera) >= s.animation.cameras.size() || h == 0) return;
    const AnimCamera moved =
        scene_camera_after_drag(d, s.pane_drag == Drag_Track_Orbit, float(x - d.x), float(y - d.y), h);
    // The camera is stored before the view looks through it, since the look is built from the
    // window's state.
    place_camera(s.animation, s.display_panel.auto_key_on(), s.anim_time, d.camera, moved);
    // The shown camera follows the moved camera.
    look_through_camera(s.camera_view, s.view_cameras, s.display_panel, camera_look_of(s, window));
    if (!window) return;
    start_frame_loop(s.frame_loop, s.pane_frame, window);
    InvalidateRect(window, nullptr, FALSE);
}

// Clearing the index makes a second call return false, so one drag asks for one save.
bool end_scene_camera_drag(SceneCameraDrag& drag) {
    if (drag.camera < 0) return false;
    drag.camera = -1;
    return true;
}

std::optional<CameraKey> camera_key_at_playhead(const ViewerState& s, HWND window) {
    const std::vector<AnimCamera>& cameras = s.animation.cameras;
    int32_t k = shown_camera_track(s);
    if (k < 0) k = shown_camera_index(s);
    if (k < 0 || size_t(k) >= cameras.size()) return std::nullopt;
    uint32_t w = 0, h = 0;
    if (window) pane_size(window, w, h);
    const Camera view = view_camera_for(s, std::max(1u, w), std::max(1u, h));
    const float lens = ::tarnwick::focal_length_mm(view.fov_y_radians);
    AnimCamera keyed = camera_at(cameras, s.animation.tracks, k, float(s.anim_time));
    // Squared distance, so the 1e-4 below stands for 0.01 units.
    const auto far2 = [](const Vec3& a, const Vec3& b) {
        const Vec3 d = vec::sub(a, b);
        return vec::dot(d, d);
    };
    if (far2(view.eye, keyed.eye) < 1e-4f && far2(view.target, keyed.aim) < 1e-4f &&
        std::abs(lens - keyed.lens_mm) < 1e-4f)
        return std::nullopt;
    // Only eye, aim and lens come from the view; the other members stay as the camera has them at
    // the playhead.
    keyed.eye = view.eye;
    keyed.aim = view.target;
    keyed.lens_mm = lens;
    return CameraKey{k, float(s.anim_time), keyed};
}

// The card is changed only after the key was stored, so a refused key leaves it as it was.
bool key_camera_at_playhead(AnimAsset& animation, CameraCardState& card, const std::optional<CameraKey>& key) {
    if (!key || !key_camera_pose(animation.tracks, key->camera, key->time, key->pose)) return false;
    card.looked_through = true;
    return true;
}

void remove_camera_track(ViewerState& s, int32_t n) {
    std::vector<AnimCamera>& cameras = s.animation.cameras;
    if (n < 0 || size_t(n) >= cameras.size()) return;
    int32_t& row = s.scene_tree_state.selected_special_row;
    const int32_t m = row - kSceneCameraRowFirst;
    // Rows outside the eight camera rows stay as they are. Removing camera 1 clears its own row
    // and moves the row of camera 2 up by one.
    if (m >= 0 && m < 8 && m >= n) row = m == n ? -1 : row - 1;
    cameras.erase(cameras.begin() + n);
    // With camera 1 removed, an index of 3 becomes 2, 1 becomes -1, and 0 or -1 stays.
    const auto follow = [n](int32_t& chosen) {
        if (chosen == n) chosen = -1;
        else if (chosen > n) --chosen;
    };
    follow(s.camera_choice);
    CameraViewState& v = s.camera_view;
    follow(v.chosen_scene_camera);
    // Tested before the index follows: afterwards n would already read -1, and a former n + 1
    // would read n and lose its zoom.
    if (v.pending_zoom_camera == n) v.pending_zoom = 1;
    follow(v.pending_zoom_camera);
    follow(s.camera_card.camera_return);
    int32_t& selected = s.camera_card.selected;
    // Unlike the other indices, the card's selection is not cleared: it stays at n, now the next
    // camera, or drops to the last one. It becomes -1 only when the list is empty.
    if (selected > n) --selected;
    if (selected >= int32_t(cameras.size())) selected = int32_t(cameras.size()) - 1;
    if (s.handles.camera_drag.camera == n) s.handles.camera_drag.camera = -1;
    else follow(s.handles.camera_drag.camera);
    remove_camera_slot(s.animation.tracks, n);
    if (cameras.empty()) s.camera_card.looked_through = false;
}

}  // namespace tarnwick::dopus
