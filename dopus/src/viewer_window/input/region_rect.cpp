#include "viewer_window/input/region_rect.h"

#include <algorithm>
#include <cmath>

#include "viewer_window/input/view_glide.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr float kSmallestRegion = 4;  // picture pixels

View2D shown_picture_view(ViewerState& s, HWND window) {
    if (s.image_fit.scale > 0) return View2D{s.image_fit.offset_x, s.image_fit.offset_y, s.image_fit.scale};
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return pane_picture_view(s, w, h);
}

}  // namespace

bool region_from_points(const View2D& view, uint32_t width, uint32_t height, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1, bool keep_small, ImageCrop& out) {
    if (!(view.zoom > 0) || !std::isfinite(view.zoom) || width == 0 || height == 0) return false;
    const float left = view.x + float(std::min(x0, x1)) / view.zoom;
    const float right = view.x + float(std::max(x0, x1)) / view.zoom;
    const float top = view.y + float(std::min(y0, y1)) / view.zoom;
    const float bottom = view.y + float(std::max(y0, y1)) / view.zoom;
    const float l = std::clamp(left, 0.0f, float(width)), r = std::clamp(right, 0.0f, float(width));
    const float t = std::clamp(top, 0.0f, float(height)), b = std::clamp(bottom, 0.0f, float(height));
    if (!(r > l) || !(b > t)) return false;
    if (!keep_small && r - l < kSmallestRegion && b - t < kSmallestRegion) return false;
    out = ImageCrop{true, l, t, r - l, b - t};
    return true;
}

bool region_tool_active(const ViewerState& s) { return s.content_kind == 1 && s.image_crop.on; }

void begin_region(ViewerState& s, HWND window) {
    s.pane_drag = Drag_Region;
    s.image_crop.on = false;
    InvalidateRect(window, nullptr, FALSE);
}

void drag_region(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (s.pane_drag != Drag_Region || !s.shown_image.complete()) return;
    const View2D view = shown_picture_view(s, window);
    ImageCrop region;
    if (!region_from_points(view, s.shown_image.width, s.shown_image.height, s.pointer.press_x, s.pointer.press_y, x,
                            y, s.image_crop.on, region))
        return;
    s.image_crop = region;
    InvalidateRect(window, nullptr, FALSE);
}

void end_region(ViewerState& s, HWND window) {
    if (s.pane_drag != Drag_Region) return;
    s.pane_drag = Drag_None;
    if (GetCapture() == window) ReleaseCapture();
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
