/*
 * Keeps a pan and zoom over an image, where view pixel p shows image point p / zoom + (x, y). So x
 * and y are the image point at the view's top left corner and zoom is view pixels per image pixel.
 * Fitting centres the whole image, zooming holds a chosen point or rectangle in place, and a
 * resize either fits again or keeps the centre, depending on whether the view was fitted before.
 * The functions at the end are independent helpers for stepping and dragging numbers.
 */
#include "tarnwick/image/view2d.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/image/view_fit.h"

namespace tarnwick {

float clamp_zoom(float z, float min_zoom, float max_zoom) {
    // Infinity goes to the minimum too, not the maximum.
    if (!std::isfinite(z) || !(z > 0)) return min_zoom;
    return std::min(std::max(z, min_zoom), max_zoom);
}

float View2D::zoom_about(float factor, float px, float py, float min_zoom, float max_zoom) {
    if (!(zoom > 0)) zoom = 1;
    const float old_zoom = zoom;
    const float new_zoom = clamp_zoom(old_zoom * factor, min_zoom, max_zoom);
    // Solves px / old + x = px / new + x' for the new x, so the image point under px stays put.
    // From x = 0 and zoom 1 to 2 at px = 100, x becomes 50. Using the clamped zoom stops the view
    // drifting at a limit.
    x += px / old_zoom - px / new_zoom;
    y += py / old_zoom - py / new_zoom;
    zoom = new_zoom;
    return new_zoom;
}

View2D fit_view(const Image& image, uint32_t w, uint32_t h) {
    if (!image.valid()) return View2D{0, 0, 1};
    return fit_view_of_size(image.width, image.height, w, h);
}

View2D fit_view_of_size(uint32_t image_w, uint32_t image_h, uint32_t w, uint32_t h) {
    if (image_w == 0 || image_h == 0 || w == 0 || h == 0) return View2D{0, 0, 1};
    const float iw = float(image_w), ih = float(image_h);
    float zoom = std::min(float(w) / iw, float(h) / ih);
    if (!(zoom > 0)) zoom = 1;
    View2D v;
    v.zoom = zoom;
    // The spare room is halved and turned into image units. A 100x50 image in a 200x200 view has
    // zoom 2 and y = -25, so its top edge lies at view row 50.
    v.x = -((float(w) - zoom * iw) * 0.5f) / zoom;
    v.y = -((float(h) - zoom * ih) * 0.5f) / zoom;
    return v;
}

// Differences are measured in view pixels, in drawn size and in offset, so half a pixel means the
// same at any zoom.
bool view_is_fitted(const View2D& view, const Image& image, uint32_t w, uint32_t h) {
    if (!image.valid() || w == 0 || h == 0) return false;
    const View2D f = fit_view(image, w, h);
    const float d = std::fabs(view.zoom - f.zoom);
    return float(image.width) * d <= 0.5f && float(image.height) * d <= 0.5f &&
           std::fabs(view.zoom * view.x - f.zoom * f.x) <= 0.5f &&
           std::fabs(view.zoom * view.y - f.zoom * f.y) <= 0.5f;
}

View2D refit_view(const View2D& view, const Image& image, uint32_t old_w, uint32_t old_h,
                  uint32_t new_w, uint32_t new_h) {
    if (!image.valid() || new_w == 0 || new_h == 0) return view;
    // An old size of zero means there was no earlier fit to compare with, so the view is fitted
    // afresh.
    if (old_w != 0 && old_h != 0 && !view_is_fitted(view, image, old_w, old_h)) {
        View2D v = view;
        if (!(v.zoom > 0)) v.zoom = 1;
        // Keeps the image point at the centre: going from 800 to 600 wide at zoom 2 adds 50 to x.
        v.x += ((float(old_w) - float(new_w)) * 0.5f) / v.zoom;
        v.y += ((float(old_h) - float(new_h)) * 0.5f) / v.zoom;
        return v;
    }
    return fit_view(image, new_w, new_h);
}

// The image point is written even when the result is false, which means it lies outside the image
// or the image is invalid.
bool view_to_image(const View2D& view, const Image& image, float px, float py, float& ix,
                   float& iy) {
    const float z = view.zoom >= 1e-6f ? view.zoom : 1e-6f;  // NaN too
    ix = px / z + view.x;
    iy = py / z + view.y;
    return image.valid() && ix >= 0 && ix < float(image.width) && iy >= 0 &&
           iy < float(image.height);
}

View2D zoom_to_rect(const View2D& view, float x0, float y0, float x1, float y1, uint32_t w,
                    uint32_t h, float min_zoom, float max_zoom) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // Written so that NaN corners also leave the view unchanged.
    if (w == 0 || h == 0 || !(x1 - x0 >= 4) || !(y1 - y0 >= 4)) return view;
    const float old_zoom = view.zoom > 0 ? view.zoom : 1.0f;
    // The smaller ratio keeps the whole rectangle visible; its centre goes to the middle of the
    // view even when the zoom is clamped.
    const float new_zoom =
        clamp_zoom(std::min(float(h) / (y1 - y0), float(w) / (x1 - x0)) * old_zoom, min_zoom, max_zoom);
    const float cx = (x0 + x1) / 2 / old_zoom + view.x;
    const float cy = (y0 + y1) / 2 / old_zoom + view.y;
    View2D v;
    v.zoom = new_zoom;
    v.x = cx - float(w) * 0.5f / new_zoom;
    v.y = cy - float(h) * 0.5f / new_zoom;
    return v;
}

float snap_to_step(float v, float step) {
    if (!(step > 0)) return v;
    return std::round(v / step) * step;
}

// The largest power of ten not above the longest side: 250 gives 100 and 0.03 gives 0.01. An empty
// or flat-to-a-point box gives 1.
float decade_step(const Bounds& box) {
    const float e = std::max({box.max_x - box.min_x, box.max_y - box.min_y, box.max_z - box.min_z});
    if (!std::isfinite(e) || !(e > 0)) return 1.0f;
    return float(std::pow(10.0, std::floor(std::log10(double(e)))));
}

// Moves from the preset nearest to v, stopping at either end: with 1, 2, 5 and v = 2.4, one step
// gives 5. Steps follow the order of the span.
float step_preset(std::span<const float> presets, float v, int steps) {
    if (presets.empty()) return v;
    size_t best = 0;
    for (size_t i = 1; i < presets.size(); ++i)
        if (std::fabs(presets[i] - v) < std::fabs(presets[best] - v)) best = i;
    const int64_t n = int64_t(presets.size());
    // Added in 64 bits so that an extreme step count cannot overflow before the clamp.
    const int64_t index = std::clamp<int64_t>(int64_t(best) + steps, 0, n - 1);
    return presets[size_t(index)];
}

// Scale is pixels per unit and must not be zero: 30 pixels at scale 10 take 3 off the value.
float drag_value(float value, float pixels, float scale) { return value - pixels / scale; }

}  // namespace tarnwick
