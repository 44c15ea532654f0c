// Turning what the viewer shows into files and texts: a region of the shown
// picture tone-mapped at the current exposure and encoded as PNG with a
// chosen background treatment, pixel rectangles from two corners clamped to
// a picture, and the compact camera key a portfolio piece carries (the
// built-in environment's name beside it is portfolio_environment_name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/image_view.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

// What an exported region does with transparency (BackgroundOptions::mode):
// drops it (opaque), keeps it, or lays the pixels over a grey background
// (kOverGrey and every value above it).
namespace background_modes {
enum : uint8_t {
    kOpaque = 0,
    kKeepTransparency = 1,
    kOverGrey = 2,
};
}  // namespace background_modes

struct BackgroundOptions {
    uint8_t mode = background_modes::kOpaque;
    uint8_t premultiplied = 0;  // non-zero: the rendered colours are multiplied by alpha
    uint8_t grey = 0;           // the background level of mode 2 and up
    bool operator==(const BackgroundOptions&) const = default;
};

// {0, 0, width, height} of a valid picture, else all zero.
PixelRect full_image_rect(const Image& image);
// The rectangle cut at the picture's edges; all zero for an invalid
// picture, an empty rectangle or one starting at or past an edge.
PixelRect clamp_rect_to_image(const Image& image, const PixelRect& rect);
// The pixels two corners span (floored and ceiled, held at 0); all zero
// when a corner is not finite.
PixelRect rect_from_corners(float x0, float y0, float x1, float y1);
// The clamped region at zoom 1 as BGRA8 (straight alpha); empty when the
// region is empty.
std::vector<uint8_t> render_region(const Image& image, const ExposureState& exposure, const PixelRect& rect);
// Mode 2 and up: every BGRA8 pixel laid over the grey background (each
// colour min(255, c' + grey x (255 - a) / 255), c' the colour times alpha
// unless already premultiplied), alpha 255. Other modes leave the pixels.
void lay_over_background(std::vector<uint8_t>& bgra, const BackgroundOptions& background);
// The region as PNG bytes, its background treated by the options; empty
// when the region is empty.
std::vector<uint8_t> encode_region_png(const Image& image, const ExposureState& exposure, const PixelRect& rect,
                                       const BackgroundOptions& background);
// BGRA8 pixels of width x height (straight alpha unless the options say
// premultiplied) as PNG bytes, their transparency kept, dropped or laid over
// the grey as the options say; empty when they cannot be encoded.
std::vector<uint8_t> encode_png_over_background(std::vector<uint8_t> bgra, int32_t width, int32_t height,
                                                const BackgroundOptions& background);

// "c1,YAW,PITCH,ZOOM" ("%.1f,%.1f,%.3f"): the view's yaw and pitch in degrees
// about the target, Y up, and its distance against the scene's diagonal;
// empty for invalid bounds, a camera on its target or a zoom outside
// 0.05..100.
std::string portfolio_camera_key(const Bounds& bounds, bool z_up, const Camera& camera);

}  // namespace tarnwick::dopus
