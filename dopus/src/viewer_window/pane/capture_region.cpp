#include "viewer_window/pane/capture_region.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/panels/ids/capture_ids.h"
#include "tarnwick/ui/canvas.h"
#include "tarnwick/ui/region_frame.h"
#include "tarnwick/viewer/pane_card_paint.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

bool picture_pane(const ViewerState& s) { return s.content_kind == ContentKind::picture && s.shown_image.complete(); }

float picture_zoom(const ViewerState& s) {
    const float z = s.image_fit.scale;
    return z > 0 && std::isfinite(z) ? z : 1.0f;
}

LONG screen_coordinate(double v) { return LONG(std::lround(std::clamp(v, -1e9, 1e9))); }

}  // namespace

RegionPane region_pane(const ViewerState& s, int32_t pane_w, int32_t pane_h) {
    RegionPane at;
    at.kind = s.content_kind;
    at.picture = picture_pane(s);
    at.picture_w = s.shown_image.width;
    at.picture_h = s.shown_image.height;
    at.zoom = picture_zoom(s);
    at.offset_x = s.image_fit.offset_x;
    at.offset_y = s.image_fit.offset_y;
    at.window = s.hwnd;
    at.pane_w = pane_w;
    at.pane_h = pane_h;
    return at;
}

float pane_aspect(HWND window) {
    uint32_t w = 0, h = 0;
    pane_size(window, w, h);
    return h == 0 ? 0.0f : float(w) / float(h);
}

void set_capture_region(const RegionPane& at, const RECT& rect, ImageCrop& crop, CaptureActivity& captures,
                        DisplayPanel& panel, image::ImagePanel& image_panel) {
    const int32_t pane_w = at.pane_w, pane_h = at.pane_h;
    if (pane_w <= 0 || pane_h <= 0) return;
    const double x0 = std::min(rect.left, rect.right), x1 = std::max(rect.left, rect.right);
    const double y0 = std::min(rect.top, rect.bottom), y1 = std::max(rect.top, rect.bottom);
    if (at.picture) {
        const double zoom = at.zoom;
        const double l = x0 / zoom + at.offset_x, r = x1 / zoom + at.offset_x;
        const double t = y0 / zoom + at.offset_y, b = y1 / zoom + at.offset_y;
        crop = r > l && b > t ? ImageCrop{true, float(l), float(t), float(r - l), float(b - t)} : ImageCrop{};
    } else if (at.kind == ContentKind::model) {
        const double l = x0 / pane_w, r = x1 / pane_w, t = y0 / pane_h, b = y1 / pane_h;
        float* f = captures.region;
        captures.region_on = r > l && b > t;
        if (captures.region_on) {
            f[0] = float(l), f[1] = float(t), f[2] = float(r - l), f[3] = float(b - t);
        } else {
            std::fill(f, f + 4, 0.0f);
        }
    } else {
        return;
    }
    show_capture_region(at, crop, captures, panel, image_panel);
}

void clear_capture_region(ViewerState& s) {
    s.image_crop = ImageCrop{};
    s.captures.region_on = false;
    std::fill(s.captures.region, s.captures.region + 4, 0.0f);
    if (s.pane_drag == Drag_Region) s.pane_drag = Drag_None;
    PointerState& pointer = s.pointer;
    pointer.region_handle = 0;
    pointer.hovered_region_handle = 0;
    std::fill(pointer.region_start, pointer.region_start + 4, 0);
    show_capture_region(region_pane(s), s.image_crop, s.captures, s.display_panel, s.image_panel);
}

PixelBox shown_image_rect(const ViewerState& s) {
    const ShownImage& img = s.shown_image;
    if (!img.complete() || img.width == 0 || img.height == 0) return {};
    if (!s.image_crop.on) return PixelBox{0, 0, img.width, img.height};
    const ImageCrop& c = s.image_crop;
    if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.w) || !std::isfinite(c.h)) return {};
    const double l = std::clamp(std::floor(double(c.x)), 0.0, double(img.width));
    const double t = std::clamp(std::floor(double(c.y)), 0.0, double(img.height));
    const double r = std::clamp(std::ceil(double(c.x) + c.w), 0.0, double(img.width));
    const double b = std::clamp(std::ceil(double(c.y) + c.h), 0.0, double(img.height));
    if (!(r > l) || !(b > t)) return PixelBox{uint32_t(l), uint32_t(t), 0, 0};
    return PixelBox{uint32_t(l), uint32_t(t), uint32_t(r - l), uint32_t(b - t)};
}

void capture_whole_frame(const RegionPane& at, ImageCrop& crop, CaptureActivity& captures, DisplayPanel& panel,
                         image::ImagePanel& image_panel) {
    if (at.picture) {
        crop = ImageCrop{true, 0, 0, float(at.picture_w), float(at.picture_h)};
    } else if (at.kind == ContentKind::model) {
        captures.region_on = true;
        captures.region[0] = captures.region[1] = 0;
        captures.region[2] = captures.region[3] = 1;
    } else {
        return;
    }
    show_capture_region(at, crop, captures, panel, image_panel);
}

bool region_on_screen(const ViewerState& s, int32_t pane_w, int32_t pane_h, RECT& out) {
    if (pane_w <= 0 || pane_h <= 0) return false;
    if (picture_pane(s)) {
        const ImageCrop& c = s.image_crop;
        if (!c.on) return false;
        const double zoom = picture_zoom(s);
        out = RECT{screen_coordinate((c.x - s.image_fit.offset_x) * zoom),
                   screen_coordinate((c.y - s.image_fit.offset_y) * zoom),
                   screen_coordinate((double(c.x) + c.w - s.image_fit.offset_x) * zoom),
                   screen_coordinate((double(c.y) + c.h - s.image_fit.offset_y) * zoom)};
        return true;
    }
    if (s.content_kind != ContentKind::model || !s.captures.region_on) return false;
    const float* f = s.captures.region;
    out = RECT{screen_coordinate(double(f[0]) * pane_w), screen_coordinate(double(f[1]) * pane_h),
               screen_coordinate((double(f[0]) + f[2]) * pane_w), screen_coordinate((double(f[1]) + f[3]) * pane_h)};
    return true;
}

void paint_capture_region(const ViewerState& s, PaintRegion& target, int32_t pane_w, int32_t pane_h, uint64_t now_ms) {
    RECT r{};
    if (!region_on_screen(s, pane_w, pane_h, r)) return;
    uint32_t w = uint32_t(std::clamp<int64_t>(int64_t(r.right) - r.left, 0, UINT32_MAX));
    uint32_t h = uint32_t(std::clamp<int64_t>(int64_t(r.bottom) - r.top, 0, UINT32_MAX));
    if (picture_pane(s)) {
        w = uint32_t(std::lround(std::clamp(s.image_crop.w, 0.0f, 1e9f)));
        h = uint32_t(std::lround(std::clamp(s.image_crop.h, 0.0f, 1e9f)));
    }
    ui::Canvas& canvas = target.canvas();
    ui::ClipScope inside(canvas, ui::Rect{0, 0, pane_w, pane_h});
    ui::PaintOutput output;
    // The handle a drag pulls, else the one the pointer rests on.
    const int32_t active = s.pane_drag == Drag_Region ? s.pointer.region_handle : s.pointer.hovered_region_handle;
    ui::paint_region(canvas, output, ui::RegionRect{float(r.left), float(r.top), float(r.right), float(r.bottom)},
                     active, int32_t((now_ms / 90) % 1024), ui::format_pixel_size(w, h));
    target.present(output);
}

void show_capture_region(const RegionPane& at, const ImageCrop& c, const CaptureActivity& captures,
                         DisplayPanel& panel, image::ImagePanel& image_panel) {
    if (at.kind == ContentKind::picture) {
        if (c.on)
            image_panel.set_region(true, int32_t(std::lround(std::clamp(c.w, 0.0f, 1e9f))),
                                     int32_t(std::lround(std::clamp(c.h, 0.0f, 1e9f))));
        else
            image_panel.set_region(false, 0, 0);
        return;
    }
    uint32_t w = 0, h = 0;
    pane_size(at.window, w, h);
    const float* f = captures.region;
    const auto pixels = [](float fraction, uint32_t side) {
        return uint32_t(std::lround(std::clamp(double(fraction), 0.0, 1.0) * side));
    };
    DisplayPanel& p = panel;
    p.set_capture_region(captures.region_on, pixels(f[2], w), pixels(f[3], h));
    // The card's region row, buttons and the strip entry's dot changed: the
    // window repaints their places after the message, so a region drag
    // need not repaint the whole window.
    if (const CardSheet* card = p.sheet(capture_ids::kCard)) {
        if (card->shown && card->root.root) p.mark_dirty(card->root.root->rect);
        if (card->entry && card->entry->visible) p.mark_dirty(card->entry->rect);
    }
}

}  // namespace tarnwick::dopus
