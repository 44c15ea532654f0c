#include "viewer_window/paint/image_picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "tarnwick/image/analysis/exposure_analysis.h"
#include "tarnwick/image/analysis/magnify.h"
#include "tarnwick/image/view_fit.h"
#include "tarnwick/viewer_records/lists/pane_status.h"
#include "tarnwick/wire/hash.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// What the image panel has the pane show instead of the picture: 1 the
// false-colour view (Light mode), 2 + n the chosen mip level n above 0
// (while the Mips card is open), else 0.
int32_t panel_view(const ViewerState& s) {
    const image::ImagePanel& p = s.image_panel;
    if (p.mode == image::image_modes::kLight && p.false_colour_on) return 1;
    const MipView& mips = s.picture_panel.mips;
    if (p.popup.open_id == image::image_ids::kMipsCard && mips.level > 0 &&
        mips.generation == s.shown_image.generation && size_t(mips.level) < mips.chain.size())
        return 2 + mips.level;
    return 0;
}

// The most pixels the enlarged copy kept beside the picture may hold.
constexpr uint64_t kPixelArtPanePixels = uint64_t(4096) * 4096;

}  // namespace

uint32_t image_supersample(const ViewerState& s, const View2D& v) {
    // Nearest enlarges to the very pixels the pane's own nearest sampling
    // draws: only the two filters change what the pane shows.
    const int32_t filter = s.image_view.drawn_with;
    // (The callers have checked the picture complete; while it is lent out
    // to be drawn its samples are not in the window.)
    if ((filter != 1 && filter != 2) || panel_view(s) != 0) return 1;
    // The zoom rounded (halves up), 1 to 4.
    if (!(v.zoom >= 1.5f)) return 1;
    uint64_t f = uint64_t(std::min(4.0f, std::floor(v.zoom + 0.5f)));
    const uint64_t pixels = uint64_t(s.shown_image.width) * s.shown_image.height;
    while (f > 1 && pixels * f * f > kPixelArtPanePixels) --f;
    return uint32_t(f);
}

namespace {

// The picture (of generation `generation`) enlarged by the filter, made
// once for its generation, filter and factor and kept in `pp`; an empty
// picture when the enlargement was refused.
const Image& pixel_art_picture(PicturePanelState& pp, const Image& picture, uint64_t generation, int32_t filter,
                               uint32_t factor) {
    if (pp.pixel_art_generation != generation || pp.pixel_art_filter != filter || pp.pixel_art_factor != factor) {
        Result<Image> big = magnify_image(picture, MagnifyFilter(filter), factor);
        pp.pixel_art = big.ok() ? std::move(big.value()) : Image{};
        pp.pixel_art_generation = generation;
        pp.pixel_art_filter = filter;
        pp.pixel_art_factor = factor;
    }
    return pp.pixel_art;
}

// The fringes the alpha analysis of the shown picture found are to be
// marked on it.
bool fringes_marked(const ViewerState& s) {
    const PicturePanelState& pp = s.picture_panel;
    return s.image_view.mark_fringes && pp.alpha_analysed == s.shown_image.generation && s.shown_image.generation != 0 &&
           !pp.alpha.fringe_mask.empty();
}

// What a buffer rendered from this picture, view and size would show.
uint64_t picture_key(const ViewerState& s, const ExposureState& e, const View2D& v, uint32_t w, uint32_t h) {
    uint64_t k = wire::FNV_OFFSET_BASIS;
    const uint32_t factor = image_supersample(s, v);
    const int32_t shown[4] = {panel_view(s), s.picture_panel.mips.downscale, factor > 1 ? s.image_view.drawn_with : 0,
                              int32_t(factor)};
    k = wire::fnv1a64(k, shown, sizeof(shown));
    const float* samples = s.shown_image.samples.data();
    const uint32_t dims[4] = {s.shown_image.width, s.shown_image.height, w, h};
    k = wire::fnv1a64(k, &samples, sizeof(samples));
    k = wire::fnv1a64(k, dims, sizeof(dims));
    k = wire::fnv1a64(k, &e, sizeof(e));
    k = wire::fnv1a64(k, &v, sizeof(v));
    k = wire::fnv1a64(k, &s.shown_image.generation, sizeof(s.shown_image.generation));
    // How the transparency is shown: the background, the colours' reading
    // and the marked fringes once the analysis has them.
    const ImageViewSettings& iv = s.image_view;
    const int32_t behind[3] = {iv.four_way, iv.premultiplied ? 1 : 0, fringes_marked(s) ? 1 : 0};
    k = wire::fnv1a64(k, behind, sizeof(behind));
    return k;
}

// How the pane draws the shown picture at a size, read from the window
// before the picture is lent out: the exposure, the view, what the image
// panel has shown instead (panel_view), and the whole factor and filter of
// the enlarged copy with the picture's generation it is kept for.
struct PictureDraw {
    ExposureState exposure;
    View2D view;
    int32_t shown = 0;
    uint32_t factor = 1;
    int32_t filter = 0;
    uint64_t generation = 0;
};

PictureDraw picture_draw(const ViewerState& s, uint32_t width, uint32_t height) {
    PictureDraw d;
    d.exposure = pane_exposure(s);
    d.view = shown_picture_view(s.image_fit, s.shown_image, width, height);
    d.shown = panel_view(s);
    d.factor = image_supersample(s, d.view);
    d.filter = s.image_view.drawn_with;
    d.generation = s.shown_image.generation;
    return d;
}

std::vector<uint8_t> render_view_pixels(ShownImage& image, PicturePanelState& pp, const PictureDraw& d, uint32_t width,
                                        uint32_t height);

}  // namespace

View2D pane_picture_view(const ShownImage& image, uint32_t width, uint32_t height) {
    if (!image.complete()) return View2D{};
    return fit_view_of_size(image.width, image.height, width, height);
}

View2D shown_picture_view(const ImageFit& fit, const ShownImage& image, uint32_t width, uint32_t height) {
    if (fit.scale > 0) return View2D{fit.offset_x, fit.offset_y, fit.scale};
    return pane_picture_view(image, width, height);
}

void keep_picture_view(ImageFit& fit, image::ImagePanel& panel, const View2D& view) {
    fit.offset_x = view.x;
    fit.offset_y = view.y;
    fit.scale = fit.zoom = view.zoom;
    panel.set_zoom(view.zoom);
}

void flatten_alpha_for_display(const ViewerState& s, std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                               const View2D& view) {
    // A single channel (alpha among them) is shown as it is.
    if (s.image_fit.channel != 0 || pixels.size() / 4 < uint64_t(width) * height) return;
    flatten_over_background(pixels, width, height, s.image_view.four_way, s.image_view.premultiplied);
    if (fringes_marked(s))
        tint_masked_pixels(pixels, width, height, s.picture_panel.alpha.fringe_mask, s.shown_image.width,
                           s.shown_image.height, view.zoom, view.x, view.y);
}

std::vector<uint8_t> render_picture(ViewerState& s, uint32_t width, uint32_t height) {
    const PictureDraw d = picture_draw(s, width, height);
    std::vector<uint8_t> pixels = render_view_pixels(s.shown_image, s.picture_panel, d, width, height);
    if (!pixels.empty()) flatten_alpha_for_display(s, pixels, width, height, d.view);
    return pixels;
}

namespace {

// The picture's view before its transparency is laid over the background.
std::vector<uint8_t> render_view_pixels(ShownImage& image, PicturePanelState& pp, const PictureDraw& d, uint32_t width,
                                        uint32_t height) {
    if (!image.complete() || image.width == 0 || width == 0 || height == 0) return {};
    const ExposureState& e = d.exposure;
    const View2D& v = d.view;
    ImageLoan loan(image);
    const int32_t view = d.shown;
    if (view == 1) return false_colour_view(loan.image(), width, height, v.x, v.y, v.zoom, e.ev, kPanePictureBackground);
    if (view >= 2) {
        const Image& level = enlarged_mip_level(pp.mips, loan.image());
        if (level.valid()) return render_view(level, e, v, width, height, kPanePictureBackground);
    }
    const uint32_t factor = d.factor;
    if (factor <= 1 && !pp.pixel_art.pixels.empty()) {
        pp.pixel_art = Image{};  // let the enlarged copy go
        pp.pixel_art_factor = 0;
    }
    if (factor > 1) {
        const Image& big = pixel_art_picture(pp, loan.image(), d.generation, d.filter, factor);
        if (big.valid()) {
            // The same view over the enlarged picture: its pixels are
            // `factor` times smaller on screen.
            View2D over = v;
            over.x *= float(factor);
            over.y *= float(factor);
            over.zoom /= float(factor);
            return render_view(big, e, over, width, height, kPanePictureBackground);
        }
    }
    return render_view(loan.image(), e, v, width, height, kPanePictureBackground);
}

}  // namespace

bool render_image_into_pane(ViewerState& s, uint32_t width, uint32_t height) {
    const ShownImage& image = s.shown_image;
    if (!image.complete() || image.width == 0 || width == 0 || height == 0) return false;
    const ExposureState e = pane_exposure(s);
    const View2D v = shown_picture_view(s.image_fit, image, width, height);
    const uint64_t key = picture_key(s, e, v, width, height);
    PaneBuffer& b = s.pane_frame.buffer;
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
    ImageFit& fit = s.image_fit;
    fit.offset_x = v.x;
    fit.offset_y = v.y;
    fit.scale = v.zoom;
    return true;
}

}  // namespace tarnwick::dopus
