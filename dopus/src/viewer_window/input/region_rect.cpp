/*
 * Marks a rectangle on the pane by dragging and keeps it as an ImageCrop in picture pixels, or
 * over a model as the capture region. The press stores the grabbed handle and the starting pane
 * rectangle in s.pointer and sets Drag_Region; moves and the release do nothing without that mode.
 * Each move works from the stored start, then converts the result back through the current view.
 * Press and hover hit-test the same pane rectangle, so the lit handle is the one a press takes.
 */
#include "viewer_window/input/region_rect.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/ui/region_frame.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/paint/image_picture.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/pane_operations.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// drag_region also uses it in pane pixels, for the travel of a new rectangle and for the size of a
// model's region.
constexpr float kSmallestRegion = 4;  // picture pixels

View2D shown_picture_view(const ImageFit& fit, const ShownImage& image, HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return shown_picture_view(fit, image, w, h);
}

}  // namespace

// Pane points become picture pixels by dividing by the zoom and adding the view's origin: with
// view.x 100 and zoom 2, pane x 40 to 60 is picture x 120 to 130.
bool region_from_points(const View2D& view, uint32_t width, uint32_t height, const RECT& points, bool keep_small,
                        ImageCrop& out) {
    const int32_t x0 = points.left, y0 = points.top, x1 = points.right, y1 = points.bottom;
    // The negated test refuses a NaN zoom as well as zero and negative ones, before anything is
    // divided by it.
    if (!(view.zoom > 0) || !std::isfinite(view.zoom) || width == 0 || height == 0) return false;
    const float left = view.x + float(std::min(x0, x1)) / view.zoom;
    const float right = view.x + float(std::max(x0, x1)) / view.zoom;
    const float top = view.y + float(std::min(y0, y1)) / view.zoom;
    const float bottom = view.y + float(std::max(y0, y1)) / view.zoom;
    const float l = std::clamp(left, 0.0f, float(width)), r = std::clamp(right, 0.0f, float(width));
    const float t = std::clamp(top, 0.0f, float(height)), b = std::clamp(bottom, 0.0f, float(height));
    // A rectangle wholly beside the picture is clamped onto one border, so its two edges meet and
    // it is refused here.
    if (!(r > l) || !(b > t)) return false;
    // The size is taken after the cut and both sides must be short: at zoom 2 a 6 by 6 pane
    // rectangle is 3 by 3 and dropped, while 6 by 40 is 3 by 20 and kept.
    if (!keep_small && r - l < kSmallestRegion && b - t < kSmallestRegion) return false;
    out = ImageCrop{true, l, t, r - l, b - t};
    return true;
}

bool region_tool_active(const ViewerState& s) {
    if (s.content_kind == ContentKind::picture) return s.image_crop.on;
    // Over a model: while the capture card is open or a region is set.
    return s.content_kind == ContentKind::model &&
           (s.captures.region_on || s.display_panel.open_card == capture_ids::kCard);
}

int32_t region_handle_at(const RECT& r, int32_t x, int32_t y) {
    const ui::RegionRect frame{float(r.left), float(r.top), float(r.right), float(r.bottom)};
    return ui::region_hit(frame, float(x), float(y));
}

RECT region_pane_rect(const ViewerState& s, HWND window) {
    if (s.content_kind == ContentKind::model) {
        uint32_t w = 0, h = 0;
        pane_size(window, w, h);
        RECT r{};
        return region_on_screen(s, int32_t(w), int32_t(h), r) ? r : RECT{};
    }
    const ImageCrop& c = s.image_crop;
    if (!c.on) return RECT{};
    const View2D view = shown_picture_view(s.image_fit, s.shown_image, window);
    if (!(view.zoom > 0) || !std::isfinite(view.zoom)) return RECT{};
    // The inverse of region_from_points. The clamp keeps a far edge at high zoom within what a
    // LONG holds.
    auto pane = [&](float v, float origin) {
        return LONG(std::lround(std::clamp((v - origin) * view.zoom, -1e9f, 1e9f)));
    };
    return RECT{pane(c.x, view.x), pane(c.y, view.y), pane(c.x + c.w, view.x), pane(c.y + c.h, view.y)};
}

void begin_region(ViewerState& s, HWND window) {
    PointerState& p = s.pointer;
    const RECT r = region_pane_rect(s, window);
    p.region_handle = region_handle_at(r, p.press_x, p.press_y);
    if (p.region_handle != 0) {
        p.region_start[0] = r.left, p.region_start[1] = r.top, p.region_start[2] = r.right, p.region_start[3] = r.bottom;
    } else {
        // A new rectangle from the press point, pulled by its bottom right.
        p.region_handle = 5;
        // A start without width or height is how drag_region recognises a new rectangle.
        p.region_start[0] = p.region_start[2] = p.press_x;
        p.region_start[1] = p.region_start[3] = p.press_y;
        // The old region goes at the press, so a click off it that never travels far enough leaves
        // no region set.
        s.image_crop.on = false;
        if (s.content_kind == ContentKind::model) s.captures.region_on = false;
    }
    s.pane_drag = Drag_Region;
    // Over a model only the frame changes (its handle lit, or gone).
    if (s.content_kind == ContentKind::model)
        invalidate_overlay_rect(s.repaint, window, overlay_frame_rect(s, window));
    else
        InvalidateRect(window, nullptr, FALSE);
}

std::optional<RegionHover> region_hover(const ViewerState& s, HWND window, int32_t x, int32_t y) {
    int32_t handle = region_tool_active(s) ? region_handle_at(region_pane_rect(s, window), x, y) : 0;
    // The inside counts as no handle, so crossing between inside and outside asks for no repaint.
    if (handle == 9) handle = 0;
    if (handle == s.pointer.hovered_region_handle) return std::nullopt;
    const bool model = s.content_kind == ContentKind::model;
    return RegionHover{handle, model, model ? overlay_frame_rect(s, window) : RECT{}};
}

// The writing half of the hover: region_hover only reads the state, and its result carries all
// that is needed here.
bool hover_region_handle(PointerState& pointer, RepaintRegions& repaint, HWND window,
                         const std::optional<RegionHover>& hover) {
    if (!hover) return false;
    pointer.hovered_region_handle = hover->handle;
    if (hover->model)
        invalidate_overlay_rect(repaint, window, hover->frame);
    else
        InvalidateRect(window, nullptr, FALSE);
    return true;
}

void drag_region(ViewerState& s, HWND window, int32_t x, int32_t y) {
    if (s.pane_drag != Drag_Region) return;
    const PointerState& p = s.pointer;
    // Travel is measured from the press and applied to the rectangle as it stood then, so rounding
    // does not add up over the moves.
    const int32_t dx = x - p.press_x, dy = y - p.press_y;
    const ui::RegionRect start{float(p.region_start[0]), float(p.region_start[1]), float(p.region_start[2]),
                               float(p.region_start[3])};
    // A new rectangle waits for 4 pixels of travel one way or the other.
    const bool fresh = start.left == start.right && start.top == start.bottom;
    // Once a region is set the wait is over, and the same drag may shrink it below the limit.
    // Before that, travel of 3 and 3 pixels waits, while 3 and 4 goes on.
    const bool set = s.content_kind == ContentKind::model ? s.captures.region_on : s.image_crop.on;
    if (fresh && !set && std::abs(dx) < kSmallestRegion && std::abs(dy) < kSmallestRegion) return;
    // An edge dragged across the opposite one flips the rectangle; it is
    // never narrower than 4 pixels while an edge is pulled.
    const ui::RegionRect pulled = ui::region_drag(start, p.region_handle, float(dx), float(dy));
    const int32_t r[4] = {int32_t(std::lround(pulled.left)), int32_t(std::lround(pulled.top)),
                          int32_t(std::lround(pulled.right)), int32_t(std::lround(pulled.bottom))};
    if (s.content_kind == ContentKind::model) {
        // Over a model the region is kept as fractions of the pane, cut to
        // it; under 4 pixels both ways it is ignored until one is set.
        uint32_t w = 0, h = 0;
        pane_size(window, w, h);
        const RECT pane = clamp_selection_to_pane(s, RECT{r[0], r[1], r[2], r[3]}, int32_t(w), int32_t(h));
        const bool small = pane.right - pane.left < kSmallestRegion && pane.bottom - pane.top < kSmallestRegion;
        // A rectangle with nothing left inside the pane changes nothing, and the region last set
        // stays.
        if (pane.right <= pane.left || pane.bottom <= pane.top || (small && !s.captures.region_on)) return;
        set_capture_region(region_pane(s, int32_t(w), int32_t(h)), pane, s.image_crop, s.captures, s.display_panel,
                           s.image_panel);
        // The frame where it was and is; the capture card's rows mark
        // their own places (show_capture_region).
        invalidate_overlay_rect(s.repaint, window, overlay_frame_rect(s, window));
        return;
    }
    if (!s.shown_image.complete()) return;
    const View2D view = shown_picture_view(s.image_fit, s.shown_image, window);
    ImageCrop region;
    // Passing the on flag as keep_small lets a set region shrink, while a new one must first reach
    // the limit. On false the previous crop is kept.
    if (!region_from_points(view, s.shown_image.width, s.shown_image.height, RECT{r[0], r[1], r[2], r[3]},
                            s.image_crop.on, region))
        return;
    s.image_crop = region;
    InvalidateRect(window, nullptr, FALSE);
}

void end_region(ViewerState& s, HWND window) {
    if (s.pane_drag != Drag_Region) return;
    // The mode is cleared before the capture is given back: ReleaseCapture sends WM_CAPTURECHANGED
    // at once, and an end_region reached from there then returns at its first test.
    s.pane_drag = Drag_None;
    s.pointer.region_handle = 0;
    // After a lost capture this window no longer holds the mouse, so there is nothing to release.
    if (GetCapture() == window) ReleaseCapture();
    if (s.content_kind == ContentKind::model)
        invalidate_overlay_rect(s.repaint, window, overlay_frame_rect(s, window));
    else
        InvalidateRect(window, nullptr, FALSE);
}

}  // namespace tarnwick::dopus
