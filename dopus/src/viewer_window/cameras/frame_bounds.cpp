/*
 * Turns a box into an orbit glide that frames it: the box and the whole scene are both fitted to
 * the pane's aspect and lens, and the ratio of the two distances gives the zoom. State is only
 * read; the glide is returned for the caller to start.
 */
#include "viewer_window/cameras/frame_bounds.h"

#include <algorithm>

#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

std::optional<GlideAim> bounds_framing_glide(const ViewerState& s, HWND window, const Bounds& box) {
    if (!box.valid() || s.content_kind != ContentKind::model) return std::nullopt;
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    const float aspect = float(std::max<uint32_t>(w, 1)) / float(std::max<uint32_t>(h, 1));
    const float fov = s.camera_view.vertical_fov;
    const Bounds scene = valid_bounds_or_unit(s.scene.bounds);
    const float near_box = fit_distance(box, aspect, fov);
    // The negated test also turns away NaN, and the zoom below can divide by this distance.
    if (!(near_box > 0)) return std::nullopt;
    OrbitPose framed = s.view_cameras.orbit_target;
    if (s.view_cameras.free_camera && !s.glide.active) {
        // The free camera's angles carry over into the orbit.
        framed.yaw = s.view_cameras.free_shown.yaw;
        framed.pitch = s.view_cameras.free_shown.pitch;
    }
    const auto centre = [](const Bounds& b) {
        return Vec3{0.5f * (b.min_x + b.max_x), 0.5f * (b.min_y + b.max_y), 0.5f * (b.min_z + b.max_z)};
    };
    const Vec3 to = centre(box), from = centre(scene);
    framed.offset = {to.x - from.x, to.y - from.y, to.z - from.z};
    // A scene fitted at distance 12 and a box fitted at 3 give zoom 4, before the limits apply.
    framed.zoom = std::clamp(fit_distance(scene, aspect, fov) / near_box, kMinZoom, kMaxZoom);
    return orbit_glide(s, window, framed);
}

}  // namespace tarnwick::dopus
