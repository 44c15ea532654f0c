#include "viewer_window/pane/pivot_hover.h"

#include <cstring>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

HoverFind hover_find(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    uint32_t w = 0, hh = 0;
    pane_size(window, w, hh);
    HoverFind f;
    f.x = x, f.y = y;
    // A rig without a mesh gives the window's ray nothing to hit: the point
    // is kept for the helper's pick of the pane's next frame, which answers.
    if (s.handles.pick_pivot && s.content_kind == ContentKind::model && s.scene.indices.empty()) {
        f.helper_answers = true;
        return f;
    }
    if (s.handles.pick_pivot && s.content_kind == ContentKind::model && !s.view_cameras.free_camera && w > 0 && hh > 0) {
        const Ray ray = camera_ray_through_pixel(view_camera_for(s, w, hh), w, hh, float(x), float(y));
        f.point = s.pointer.pivot_hover.point;
        f.normal = s.pointer.pivot_hover.normal;
        f.hit = ray_hit_point(s.scene, ray, f.point, f.normal);
        f.cast = true;
    }
    return f;
}

bool hover_pick(PivotHover& h, HWND window, const HoverFind& f) {
    if (f.helper_answers) {
        if (h.shown && h.x == f.x && h.y == f.y) return h.hit;
        h.x = f.x, h.y = f.y;
        h.shown = true;
        InvalidateRect(window, nullptr, FALSE);
        return h.hit;
    }
    const bool was_hit = h.hit;
    const int32_t was_x = h.x, was_y = h.y;
    h.hit = false;
    if (f.cast) {
        h.hit = f.hit;
        h.point = f.point;
        h.normal = f.normal;
        h.x = f.x, h.y = f.y;
        h.shown = true;
    }
    if (h.hit == was_hit && (!h.hit || (h.x == was_x && h.y == was_y))) return h.hit;
    invalidate_hover_marker(h, window);
    return h.hit;
}

uint32_t hover_pick_pixel(const ViewerState& s, uint32_t width, uint32_t height, uint32_t output_width,
                          uint32_t output_height) {
    const PivotHover& h = s.pointer.pivot_hover;
    if (!s.handles.pick_pivot || s.content_kind != ContentKind::model || !h.shown) return 0;
    if (h.x < 0 || h.y < 0 || uint32_t(h.x) >= width || uint32_t(h.y) >= height) return 0;
    // A frame drawn smaller than the pane is picked at its pixel under the
    // pointer.
    const uint64_t x = uint64_t(h.x) * output_width / width, y = uint64_t(h.y) * output_height / height;
    if (x >= 0xFFFFu || y >= 0xFFFFu) return 0;
    return uint32_t(x + 1) | (uint32_t(y + 1) << 16);
}

void on_pivot_hover_result(PivotHover& h, HWND window, bool picking, uint32_t asked,
                           const platform::DoneReports& answer) {
    if (!picking || !h.shown || asked == 0 || answer.pick_id != asked) return;
    const bool was_hit = h.hit;
    // The answer names the object under the pixel (its index + 1, 0 for
    // none), then the world point hit, its distance and the surface normal.
    h.hit = answer.pick_word != 0;
    if (h.hit) {
        std::memcpy(&h.point, answer.pick_data.data(), sizeof(Vec3));
        std::memcpy(&h.normal, answer.pick_data.data() + 16, sizeof(Vec3));
        h.answered = asked;
    }
    if (h.hit || was_hit) invalidate_hover_marker(h, window);
}

bool clear_hover_marker(PivotHover& h, HWND window) {
    if (!h.shown) return false;
    h.shown = false;
    invalidate_hover_marker(h, window);
    return true;
}

}  // namespace tarnwick::dopus
