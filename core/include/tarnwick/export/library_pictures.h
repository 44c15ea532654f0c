// The small pictures of the content libraries: environment, backdrop and
// floor swatches (decoded at a reduced size and tone-mapped with the render
// defaults' exposure), and gobos (a brightness mask, how well it tiles, and
// a grey preview).
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/base/result.h"
#include "tarnwick/image/image_registry.h"
#include "tarnwick/image/image_view.h"

namespace tarnwick {

// width x height x 4 bytes in render_full_view's order (alpha last).
struct SwatchPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The default render settings' exposure: 0 EV, ACES, gamma 2.2, colour.
ExposureState default_exposure_state();

// The picture fitted into width x height (kept when it fits), tone-mapped.
Result<SwatchPixels> make_env_swatch(const ImageDecoderRegistry& registry, ByteView bytes, uint32_t width,
                                     uint32_t height);
// Fitted into 512 x 512, then a centred 16:9 frame box-filtered to 160 x 90, opaque.
Result<SwatchPixels> make_backdrop_swatch(const ImageDecoderRegistry& registry, ByteView bytes);
// Fitted into 256 x 256, opaque.
Result<SwatchPixels> make_floor_swatch(const ImageDecoderRegistry& registry, ByteView bytes);

// A centred region of the source's aspect cut to width x height's, box-filtered
// to width x height (four bytes a pixel, integer averages).
std::vector<uint8_t> crop_to_frame(const std::vector<uint8_t>& source, uint32_t source_width, uint32_t source_height,
                                   uint32_t width, uint32_t height);

struct GoboPicture {
    uint32_t width = 0, height = 0;  // of the decoded picture
    float seam_ratio = 0;            // near 1 or below: tiles without a visible seam
    uint32_t preview_width = 0, preview_height = 0;
    std::vector<uint8_t> preview;    // grey, alpha 255
};

// Refuses more than 64 MiB of bytes or a side above 4,096 pixels ("too large
// to read as a gobo").
Result<GoboPicture> read_gobo_picture(const ImageDecoderRegistry& registry, ByteView bytes);
// Per pixel the luminance of the channels re-encoded with the picture's
// transfer, on [0, 1].
std::vector<float> gobo_mask(const Image& image);
// Within 256 pixels on the longer side, box-averaged.
std::vector<uint8_t> gobo_preview(const std::vector<float>& mask, uint32_t width, uint32_t height,
                                  uint32_t& preview_width, uint32_t& preview_height);
// The jump across opposite edges over the step just inside them.
float seam_ratio(const std::vector<float>& mask, uint32_t width, uint32_t height);

}  // namespace tarnwick
