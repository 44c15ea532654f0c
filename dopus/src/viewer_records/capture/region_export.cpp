/*
 * Cuts a rectangle out of an image as rendered pixels or as a PNG, and writes a camera's direction
 * and zoom as a short text key. Rectangles pass through clamp_rect_to_image before rendering, so
 * the pixel buffer and the size given to the encoder agree. Failure travels as an empty result: an
 * unusable rectangle gives no pixels, and no pixels give no PNG. The camera key is separate from
 * the image path and refuses degenerate views with an empty string.
 */
#include "tarnwick/viewer_records/capture/region_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tarnwick/base/png_writer.h"
#include "tarnwick/viewer_records/lists/pane_status.h"

namespace tarnwick::dopus {
namespace {

Vec3 y_up(const Vec3& p, bool z_up) { return z_up ? Vec3{p.x, p.z, -p.y} : p; }

}  // namespace

PixelRect full_image_rect(const Image& image) {
    if (!image.valid()) return {};
    return {0, 0, image.width, image.height};
}

// The origin is tested first so that the subtractions cannot wrap. With an image 100 wide, x 90
// and width 50 come back as width 10.
PixelRect clamp_rect_to_image(const Image& image, const PixelRect& r) {
    if (!image.valid() || r.width == 0 || r.height == 0 || r.x >= image.width || r.y >= image.height) return {};
    return {r.x, r.y, std::min(image.width - r.x, r.width), std::min(image.height - r.y, r.height)};
}

PixelRect rect_from_corners(float x0, float y0, float x1, float y1) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return {};
    // Held below 2^32 before converting: a far corner must not wrap.
    const auto whole = [](double v) { return uint32_t(std::min(v, 4294967295.0)); };
    // The near edge rounds down and the far edge up, so touched pixels count whole: 10.2 to 12.5
    // gives x 10, right 13, width 3. The limit is applied in double because a float would round
    // 4294967295 up to 2^32.
    const uint32_t x = whole(std::floor(std::max(double(std::min(x0, x1)), 0.0)));
    const uint32_t y = whole(std::floor(std::max(double(std::min(y0, y1)), 0.0)));
    const uint32_t right = whole(std::ceil(std::max(double(std::max(x0, x1)), 0.0)));
    const uint32_t bottom = whole(std::ceil(std::max(double(std::max(y0, y1)), 0.0)));
    return {x, y, right - x, bottom - y};
}

std::vector<uint8_t> render_region(const Image& image, const ExposureState& exposure, const PixelRect& rect) {
    const PixelRect r = clamp_rect_to_image(image, rect);
    if (r.whole()) return {};
    View2D view;
    view.x = float(r.x);
    view.y = float(r.y);
    view.zoom = 1;
    return render_view(image, exposure, view, r.width, r.height, 0);
}

std::vector<uint8_t> encode_region_png(const Image& image, const ExposureState& exposure, const PixelRect& rect,
                                       const BackgroundOptions& background) {
    const PixelRect r = clamp_rect_to_image(image, rect);
    std::vector<uint8_t> px = render_region(image, exposure, r);
    if (px.empty()) return {};
    return encode_png_over_background(std::move(px), int32_t(r.width), int32_t(r.height), background);
}

std::vector<uint8_t> encode_png_over_background(std::vector<uint8_t> bgra, int32_t width, int32_t height,
                                                const BackgroundOptions& background) {
    int32_t mode = png_alpha_opaque;
    if (background.mode == background_modes::kKeepTransparency)
        mode = background.premultiplied ? png_alpha_premultiplied : png_alpha_straight;
    lay_over_background(bgra, background);
    return encode_png(bgra, width, height, mode);
}

void lay_over_background(std::vector<uint8_t>& px, const BackgroundOptions& background) {
    // Modes are compared by order, so one added below kOverGrey leaves the pixels as they are.
    if (background.mode < background_modes::kOverGrey) return;
    lay_over_level(px, background.grey, background.premultiplied);
}

std::string portfolio_camera_key(const Bounds& b, bool z_up, const Camera& camera) {
    if (!b.valid()) return {};
    const Vec3 lo = y_up({b.min_x, b.min_y, b.min_z}, z_up), hi = y_up({b.max_x, b.max_y, b.max_z}, z_up);
    const double diagonal = std::sqrt(double(hi.x - lo.x) * (hi.x - lo.x) + double(hi.y - lo.y) * (hi.y - lo.y) +
                                      double(hi.z - lo.z) * (hi.z - lo.z));
    if (!(diagonal > 0)) return {};
    const Vec3 eye = y_up(camera.eye, z_up), target = y_up(camera.target, z_up);
    const double vx = double(eye.x) - target.x, vy = double(eye.y) - target.y, vz = double(eye.z) - target.z;
    const double d = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (!(d > 0)) return {};
    // Without a parallel half height, the half height seen at the target's distance is used. For
    // fov_y 0.87266464, distance 20 and diagonal 10, the zoom comes out as 2.000.
    const double h = camera.view_half_height > 0 ? double(camera.view_half_height)
                                                 : std::tan(double(camera.fov_y_radians) / 2) * d;
    const double zoom = h / std::tan(0.43633232) / diagonal;
    // Written as a negated range so that a NaN is refused too.
    if (!(zoom >= 0.05 && zoom <= 100)) return {};
    double yaw = std::atan2(vx, vz) * 57.29578;
    // Minus and plus 180 are the same direction, so the key uses the positive one.
    if (yaw <= -180) yaw = 180;
    // The inner clamp keeps a rounding excess over 1 from making asin return NaN.
    const double pitch = std::clamp(std::asin(std::clamp(vy / d, -1.0, 1.0)) * 57.29578, -89.0, 89.0);
    char text[64];
    std::snprintf(text, sizeof text, "c1,%.1f,%.1f,%.3f", yaw, pitch, zoom);
    return text;
}

}  // namespace tarnwick::dopus
