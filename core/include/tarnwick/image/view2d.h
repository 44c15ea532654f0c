// Pan-and-zoom arithmetic of a 2-D image view, and small numeric helpers of
// the panels. Viewport point (px, py) shows image point (px / zoom + x,
// py / zoom + y). An image counts as valid here when Image::valid() holds.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/base/vec.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

struct View2D {
    float x = 0;     // image x shown at the viewport's left edge
    float y = 0;     // image y shown at the viewport's top edge
    float zoom = 1;  // viewport pixels per image pixel

    // Multiplies the zoom (1 first when not above 0) by factor, clamped with
    // clamp_zoom, keeping the image point under (px, py) in place. Returns
    // the new zoom.
    float zoom_about(float factor, float px, float py, float min_zoom, float max_zoom);
};

// min_zoom when z is infinite, NaN or not above 0; else z within [min, max].
float clamp_zoom(float z, float min_zoom, float max_zoom);
// The whole image centred (small images magnified); (0, 0, 1) for an invalid
// image or a zero viewport side.
View2D fit_view(const Image& image, uint32_t viewport_w, uint32_t viewport_h);
// True when the view differs from fit_view by at most half a viewport pixel.
bool view_is_fitted(const View2D& view, const Image& image, uint32_t viewport_w,
                    uint32_t viewport_h);
// After a viewport resize: a fitted view is fitted again, any other keeps its
// zoom and centre. An invalid image or a zero new side leaves it unchanged.
View2D refit_view(const View2D& view, const Image& image, uint32_t old_w, uint32_t old_h,
                  uint32_t new_w, uint32_t new_h);
// The image point under (px, py) in ix, iy; true when it lies on a valid image.
bool view_to_image(const View2D& view, const Image& image, float px, float py, float& ix,
                   float& iy);
// Zooms so the dragged viewport rectangle fills the viewport, centred; a
// rectangle under 4 viewport pixels across or high, or a zero viewport side,
// leaves the view unchanged.
View2D zoom_to_rect(const View2D& view, float x0, float y0, float x1, float y1, uint32_t viewport_w,
                    uint32_t viewport_h, float min_zoom, float max_zoom);

// The nearest multiple of step (halves away from zero); v when step <= 0.
float snap_to_step(float v, float step);
// The largest power of ten not above the box's largest extent; 1 when that
// extent is not above 0 or not finite.
float decade_step(const Bounds& box);
// From the preset nearest v (first of equals), `steps` entries on, clamped
// to the list; v for an empty list.
float step_preset(std::span<const float> presets, float v, int steps);
// A dragged value: value - pixels / scale (the viewer drags with scale 100).
float drag_value(float value, float pixels, float scale);

}  // namespace tarnwick
