/*
 * Paints the opened picture or the model's last frame into the pane's BGRA buffer, choosing the
 * painter by content kind. A picture is rendered from its samples on each call, and the fit used
 * is stored in the window's image_fit; a model frame is just resampled. When the content is
 * incomplete or the render fails, the buffer keeps what it held.
 */
#include "viewer_window/open/open_paint.h"

#include <cstring>
#include <utility>

#include "tarnwick/image/image_view.h"
#include "tarnwick/image/view2d.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

void paint_picture(ViewerState& s, uint8_t* bgra, int32_t width, int32_t height) {
    ShownImage& shown = s.shown_image;
    if (!shown.complete() || shown.width == 0) return;
    // The samples move into an Image for the call and back: a picture of
    // up to 8192 x 8192 is never copied per paint.
    Image image;
    image.width = shown.width;
    image.height = shown.height;
    image.transfer = uint32_t(shown.format);
    image.two_channel = shown.flags;
    image.pixels.swap(shown.samples);
    const View2D view = fit_view(image, uint32_t(width), uint32_t(height));
    s.image_fit.offset_x = view.x;
    s.image_fit.offset_y = view.y;
    s.image_fit.scale = view.zoom;
    ExposureState exposure;
    exposure.tonemap_op = s.image_fit.mode;
    exposure.gamma = s.image_fit.gamma;
    const uint32_t background = uint32_t(kPaneBackground.b) | uint32_t(kPaneBackground.g) << 8 |
                                uint32_t(kPaneBackground.r) << 16 | 0xFF000000u;
    std::vector<uint8_t> pixels;
    try {
        pixels = render_view(image, exposure, view, uint32_t(width), uint32_t(height), background);
    } catch (...) {
        pixels.clear();
    }
    // Reached after a throwing render too, because the catch swallows the exception; without the
    // swap back the window's samples would be lost with the local Image.
    shown.samples.swap(image.pixels);
    // A failed render leaves `pixels` empty, so the size test skips the copy.
    if (pixels.size() == size_t(width) * size_t(height) * 4) std::memcpy(bgra, pixels.data(), pixels.size());
}

// The frame at its own size, stretched (nearest sample) to the pane's.
void paint_model_frame(const ViewerState& s, uint8_t* bgra, int32_t width, int32_t height) {
    const std::shared_ptr<const std::vector<uint32_t>> frame = s.shown_frame;
    const int32_t fw = s.frame_width, fh = s.frame_height;
    if (!frame || fw <= 0 || fh <= 0 || frame->size() != size_t(fw) * size_t(fh)) return;
    auto* out = reinterpret_cast<uint32_t*>(bgra);
    for (int32_t y = 0; y < height; ++y) {
        // With a 4-row frame on an 8-row pane, y = 5 reads row 5 * 4 / 8 = 2. As y stays below
        // height, sy stays below fh; the 64-bit product keeps large sizes from overflowing.
        const size_t sy = size_t(int64_t(y) * fh / height);
        const uint32_t* row = frame->data() + sy * size_t(fw);
        uint32_t* dst = out + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; ++x) dst[x] = row[size_t(int64_t(x) * fw / width)] | 0xFF000000u;
    }
}

}  // namespace

void paint_opened_content(ViewerState& s, uint8_t* bgra, int32_t width, int32_t height) {
    if (!bgra || width <= 0 || height <= 0) return;
    if (s.content_kind == 1) paint_picture(s, bgra, width, height);
    if (s.content_kind == 2) paint_model_frame(s, bgra, width, height);
}

}  // namespace tarnwick::dopus
