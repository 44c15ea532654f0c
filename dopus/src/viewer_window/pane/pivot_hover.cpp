#include "viewer_window/pane/pivot_hover.h"

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool hover_pick(ViewerState& s, HWND window, int32_t x, int32_t y) {
    PivotHover& h = s.pointer.pivot_hover;
    const bool was_hit = h.hit;
    const int32_t was_x = h.x, was_y = h.y;
    h.hit = false;
    uint32_t w = 0, hh = 0;
    pane_size(window, w, hh);
    if (s.handles.pick_pivot && s.content_kind == ContentKind::model && !s.view_cameras.free_camera && w > 0 && hh > 0 &&
        !s.scene.indices.empty()) {
        const Ray ray = camera_ray_through_pixel(view_camera_for(s, w, hh), w, hh, float(x), float(y));
        h.hit = ray_hit_point(s.scene, ray, h.point, h.normal);
        h.x = x, h.y = y;
        h.shown = true;
    }
    if (h.hit == was_hit && (!h.hit || (h.x == was_x && h.y == was_y))) return h.hit;
    invalidate_hover_marker(s, window);
    return h.hit;
}

bool clear_hover_marker(ViewerState& s, HWND window) {
    PivotHover& h = s.pointer.pivot_hover;
    if (!h.shown) return false;
    h.shown = false;
    invalidate_hover_marker(s, window);
    return true;
}

}  // namespace tarnwick::dopus
