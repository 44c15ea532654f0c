#include "viewer_window/paint/image_picture.h"

#include <cstring>
#include <memory>
#include <utility>

#include "tarnwick/image/analysis/exposure_analysis.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

ImageLoan::ImageLoan(ShownImage& shown) : shown_(shown) {
    image_.width = shown.width;
    image_.height = shown.height;
    image_.pixels.swap(shown.samples);
}

ImageLoan::~ImageLoan() { image_.pixels.swap(shown_.samples); }

namespace {

uint64_t mix(uint64_t h, const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
        h ^= b[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

// What the image panel has the pane show instead of the picture: 1 the
// false-colour view (Light mode), 2 + n the chosen mip level n above 0
// (while the Mips card is open), else 0.
int32_t panel_view(const ViewerState& s) {
    const image::ImagePanel& p = s.image_panel;
    if (p.mode == 1 && p.false_colour_on) return 1;
    const MipView& mips = s.picture_panel.mips;
    if (p.popup.open_id == image::image_ids::kMipsCard && mips.level > 0 &&
        mips.generation == s.shown_image.generation && size_t(mips.level) < mips.chain.size())
        return 2 + mips.level;
    return 0;
}

// What a buffer rendered from this picture, view and size would show.
uint64_t picture_key(const ViewerState& s, const ExposureState& e, const View2D& v, uint32_t w, uint32_t h) {
    uint64_t k = 0xcbf29ce484222325ull;
    const int32_t shown[2] = {panel_view(s), s.picture_panel.mips.downscale};
    k = mix(k, shown, sizeof(shown));
    const float* samples = s.shown_image.samples.data();
    const uint32_t dims[4] = {s.shown_image.width, s.shown_image.height, w, h};
    k = mix(k, &samples, sizeof(samples));
    k = mix(k, dims, sizeof(dims));
    k = mix(k, &e, sizeof(e));
    k = mix(k, &v, sizeof(v));
    k = mix(k, &s.shown_image.generation, sizeof(s.shown_image.generation));
    return k;
}

}  // namespace

ExposureState pane_exposure(const ViewerState& s) {
    ExposureState e;
    e.ev = s.image_fit.ev;
    e.tonemap_op = s.image_fit.mode;
    e.gamma = s.image_fit.gamma;
    e.channel_view = s.image_fit.channel;
    return e;
}

View2D pane_picture_view(ViewerState& s, uint32_t width, uint32_t height) {
    if (!s.shown_image.complete()) return View2D{};
    ImageLoan loan(s.shown_image);
    return fit_view(loan.image(), width, height);
}

std::vector<uint8_t> render_picture(ViewerState& s, uint32_t width, uint32_t height) {
    if (!s.shown_image.complete() || s.shown_image.width == 0 || width == 0 || height == 0) return {};
    const ExposureState e = pane_exposure(s);
    ImageLoan loan(s.shown_image);
    const View2D v = fit_view(loan.image(), width, height);
    const int32_t view = panel_view(s);
    if (view == 1) return false_colour_view(loan.image(), width, height, v.x, v.y, v.zoom, e.ev, kPanePictureBackground);
    if (view >= 2) {
        const Image& level = enlarged_mip_level(s.picture_panel.mips, loan.image());
        if (level.valid()) return render_view(level, e, v, width, height, kPanePictureBackground);
    }
    return render_view(loan.image(), e, v, width, height, kPanePictureBackground);
}

bool render_image_into_pane(ViewerState& s, uint32_t width, uint32_t height) {
    PaneBuffer& b = s.pane_frame.buffer;
    if (!s.shown_image.complete() || s.shown_image.width == 0 || width == 0 || height == 0) return false;
    const ExposureState e = pane_exposure(s);
    const View2D v = pane_picture_view(s, width, height);
    const uint64_t key = picture_key(s, e, v, width, height);
    if (b.holds(int32_t(width), int32_t(height)) && b.source_key == key) return true;
    std::vector<uint8_t> pixels = render_picture(s, width, height);
    if (pixels.empty()) return false;
    if (b.pixels && b.pixels.use_count() == 1)
        *b.pixels = std::move(pixels);
    else
        b.pixels = std::make_shared<std::vector<uint8_t>>(std::move(pixels));  // copy on write: the holder keeps its own
    ++b.generation;
    b.width = int32_t(width);
    b.height = int32_t(height);
    b.snapshot = false;
    b.source_key = key;
    s.image_fit.offset_x = v.x;
    s.image_fit.offset_y = v.y;
    s.image_fit.scale = v.zoom;
    return true;
}

}  // namespace tarnwick::dopus
