/*
 * Answers questions about the pane from the window's state, mostly without changing it: it
 * projects the picked object's box, maps a pane point back to a picture pixel and orders and
 * clamps selections. Only the focus claim and the frame mark have effects, on the window and on
 * the pane's frame state.
 */
#include "viewer_window/pane/pane_operations.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/base/log.h"
#include "tarnwick/image/view2d.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/object_bounds.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

RECT picked_object_pixel_box(const ViewerState& s, HWND window) {
    const int32_t picked = s.pointer.picked_object;
    if (s.content_kind != ContentKind::model || picked < 0) return RECT{};
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    if (w == 0 || h == 0) return RECT{};
    const Bounds b = object_world_bounds(s, picked);
    if (!b.valid()) return RECT{};
    const Camera camera = view_camera_for(s, w, h);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool any = false;
    for (int32_t c = 0; c < 8; ++c) {
        // The three bits of c choose min or max for each axis: c = 5 (binary 101) is max x, min y,
        // max z.
        const Vec3 corner{c & 1 ? b.max_x : b.min_x, c & 2 ? b.max_y : b.min_y, c & 4 ? b.max_z : b.min_z};
        float x = 0, y = 0;
        if (!project_to_pixel(camera, w, h, corner, x, y) || !std::isfinite(x) || !std::isfinite(y)) continue;
        // The first corner that projects seeds the rectangle; starting from the zeros would
        // stretch it to the pane's origin.
        x0 = any ? std::min(x0, x) : x, y0 = any ? std::min(y0, y) : y;
        x1 = any ? std::max(x1, x) : x, y1 = any ? std::max(y1, y) : y;
        any = true;
    }
    if (!any) return RECT{};
    // A corner far off the pane (a box reaching close to the eye) stays a
    // coordinate a RECT holds.
    const auto whole = [](float v) { return LONG(std::clamp(v, -1.0e7f, 1.0e7f)); };
    constexpr LONG kMargin = 6;
    // Sides of 10.7 and 50.2 become 10 - 6 = 4 and 50 + 6 = 56. The clamp leaves ample room for
    // the margin.
    return RECT{whole(x0) - kMargin, whole(y0) - kMargin, whole(x1) + kMargin, whole(y1) + kMargin};
}

RECT clamp_selection_to_pane(const ViewerState& s, const RECT& r, int32_t width, int32_t height) {
    if (s.content_kind != ContentKind::model) return r;
    const LONG w = std::max<LONG>(width, 0), h = std::max<LONG>(height, 0);
    // Ordering comes before clamping, so a selection dragged leftwards works: left 150, right -20
    // in a pane 100 wide gives 0 to 100.
    return RECT{std::clamp(std::min(r.left, r.right), 0L, w), std::clamp(std::min(r.top, r.bottom), 0L, h),
                std::clamp(std::max(r.left, r.right), 0L, w), std::clamp(std::max(r.top, r.bottom), 0L, h)};
}

void claim_keyboard_focus(HWND window) {
    if (!window || !IsWindow(window) || GetFocus() == window) return;
    SetFocus(window);
    // The property limits only the log line; the focus has already been set.
    if (GetPropW(window, kFocusClaimLoggedProp)) return;
    SetPropW(window, kFocusClaimLoggedProp, reinterpret_cast<HANDLE>(1));
    TW_INFO("viewer: keyboard focus claimed on a press (focus now {}, pane {})", static_cast<void*>(GetFocus()),
            static_cast<void*>(window));
}

HoverPixel probe_hover_pixel(const ViewerState& s, int32_t x, int32_t y) {
    const ShownImage& img = s.shown_image;
    if (!img.complete() || img.width == 0 || img.height == 0 || !(s.image_fit.scale > 0)) return {};
    const View2D view{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
    // The pane pixel's centre is mapped: at zoom 2 with no offset, x = 5 gives 5.5 / 2 = 2.75,
    // picture pixel 2.
    const float ix = view.x + (float(x) + 0.5f) / view.zoom, iy = view.y + (float(y) + 0.5f) / view.zoom;
    // Negated comparisons turn NaN away too, before the casts to int.
    if (!(ix >= 0) || !(iy >= 0) || ix >= float(img.width) || iy >= float(img.height)) return {};
    // A very large side can round up as a float, so the index is capped once more.
    return {true, std::min(int32_t(ix), int32_t(img.width) - 1), std::min(int32_t(iy), int32_t(img.height) - 1)};
}

bool panel_overlay_active(const ViewerState& s) {
    return s.content_kind == ContentKind::model && (s.display_panel.popup.open_id != 0 || s.panel_drag);
}

void mark_pane_state_changed(PaneFrameState& p, bool mark, bool keep) {
    if (!mark) return;
    p.requested_key = 0;
    p.missed_retries = 0;
    if (!keep) p.refine_pending = false;
}

}  // namespace tarnwick::dopus
