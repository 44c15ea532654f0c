// Turning a scene-linear Image into 8-bit pixels for display: exposure, an
// optional single-channel view, tone mapping, gamma, and nearest-sample pan
// and zoom through a View2D. Also the inverse mapping used to report the
// scene value under the cursor, and the 8-bit box shrink of thumbnails.
//
// Tone-mapping operators: 0 "Linear" (clamp), 1 "Reinhard", 2 "ACES",
// 3 "Filmic"; any other value behaves as 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/image/image.h"
#include "tarnwick/image/view2d.h"

namespace tarnwick {

struct ExposureState {
    float ev = 0;            // exposure in stops; multiplier 2^ev
    int32_t tonemap_op = 0;  // 0..3 as above
    float gamma = 2.2f;      // display gamma; exactly 1 means none
    // 0 colour, 1 red, 2 green, 3 blue, 4 alpha, 5 luminance; others = 0.
    int32_t channel_view = 0;
};

// How thumbnails show a picture: the exposure as stored, tone mapping 2,
// display gamma 2.2, every colour.
inline constexpr ExposureState kThumbnailExposure{0, 2, 2.2f, 0};

// How a thumbnail shows a picture the decoder of that name made, and the
// tone operator the viewer's pane starts that picture with: a tile map
// ("tiled") is a canvas of display colours, drawn as the map's own editor
// draws it, so it is shown as drawn (no tone mapping, its gamma 2.2 curve
// back to the same bytes); any other picture with kThumbnailExposure.
ExposureState thumbnail_exposure(std::string_view decoder_name);

// width x height x 4 bytes, rows top to bottom, each pixel blue, green, red,
// alpha (not premultiplied). Pixels that show no image hold `background`
// unchanged (its lowest byte in the blue position). Rows are split over the
// process's workers (thread_pool.h). Empty when the buffer cannot be
// allocated or a task fails.
std::vector<uint8_t> render_view(const Image& image, const ExposureState& state, const View2D& view,
                                 uint32_t width, uint32_t height, uint32_t background);
// The whole image at zoom 1 on background 0; empty for an invalid image.
std::vector<uint8_t> render_full_view(const Image& image, const ExposureState& state);

// Display value of a scene-linear value.
float tonemap(int32_t op, float x);
// The scene-linear value that displays as `value` (0..1) under op, ev, gamma.
float untonemap(int32_t op, float ev, float gamma, float value);
// The input in 0..4095 whose tonemap is `value`, by bisection.
float inverse_tonemap(int32_t op, float value);
// 8-bit code of a display value: gamma encoding unless gamma is exactly 1,
// then the nearest of 0..255 (NaN gives 0).
uint8_t encode_display_byte(float value, float gamma);
// 0 -> 1 -> 2 -> 3 -> 0; anything else -> 1.
int32_t next_tonemap_op(int32_t op);
// 0 when current equals wanted, else wanted.
int32_t toggle_channel_view(int32_t current, int32_t wanted);
// Number of row ranges render_view uses: at most one per 65,536 pixels and
// per 16 rows, never more than the hardware threads, at least 1.
uint32_t render_task_count(uint32_t width, uint32_t height);

// An 8-bit image: 4 bytes a pixel, channel order as given.
struct Rgba8Image {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Box shrink into box_w x box_h (aspect kept): the first three channels are
// averaged in linear light through the sRGB curve, the fourth as plain
// bytes. 0 x 0 when w or h is 0 or byte_count < w x h x 4; a copy when the
// image fits or the box has a zero side.
Rgba8Image downscale_rgba8_to_fit(const uint8_t* bytes, size_t byte_count, uint32_t w, uint32_t h,
                                  uint32_t box_w, uint32_t box_h);

float srgb_byte_to_linear(uint8_t b);
uint8_t linear_to_srgb_byte(float x);

}  // namespace tarnwick
