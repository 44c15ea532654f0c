// The image pane's picture: the shown picture tone-mapped (exposure, the
// window's operator and gamma) and fitted whole into the pane, centred on
// the pane background, into the pane buffer that both the CPU paint and the
// GPU frames show. The buffer is rendered again only when the picture, its
// view or the pane size changed.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/image/image_view.h"
#include "tarnwick/image/view2d.h"
#include "viewer_window/state/image_loan.h"

namespace tarnwick::dopus {

namespace image {
class ImagePanel;
}
struct ImageFit;
struct ShownImage;
struct ViewerState;

// The pane's picture background, 0xFF202020 as render_view takes it.
inline constexpr uint32_t kPanePictureBackground = 0xFF202020u;

// The view of the picture in a pane of width x height: fitted whole.
View2D pane_picture_view(const ShownImage& image, uint32_t width, uint32_t height);
// The view the pane shows the picture in: the one kept in `image_fit` (a
// zoom, a pan, actual size, or the fit the last paint stored), else the fit.
View2D shown_picture_view(const ImageFit& fit, const ShownImage& image, uint32_t width, uint32_t height);
// Keeps `view` as the one the pane shows the picture in from now on, and
// as the zoom the image panel reads out.
void keep_picture_view(ImageFit& fit, image::ImagePanel& panel, const View2D& view);

// The whole factor (1 to 4) by which the Pixels card's Scale2x or xBR
// enlarges the picture (complete: the caller checks) before the pane draws
// it at the rest of the view's zoom: the zoom rounded, at most 4, lowered
// while the enlarged picture would pass 4096 x 4096 pixels (16,777,216); 1
// for Nearest (its enlargement is what the pane draws anyway), a zoom under
// 1.5 or a panel view.
uint32_t image_supersample(const ViewerState& s, const View2D& view);

// The view's pixels (BGRA, `view` over the shown picture) laid over the
// image view's background where the picture is not opaque, its colours read
// as premultiplied when the user says so, and the fringes the alpha analysis
// found tinted while they are to be marked; a single-channel view is left
// as it is.
void flatten_alpha_for_display(const ViewerState& s, std::vector<uint8_t>& pixels, uint32_t width, uint32_t height,
                               const View2D& view);

// The tone-mapped view of the picture at width x height (BGRA bytes, opaque:
// the picture over its background); empty without a complete picture or a
// size. The window's shown image is lent out while the view is drawn, and
// its picture panel keeps the enlarged copy of the picture.
std::vector<uint8_t> render_picture(ViewerState& s, uint32_t width, uint32_t height);

// Renders the picture into the window's pane buffer at width x height unless
// the buffer already holds this view; a buffer another holder shares is
// replaced, never written. False when there is nothing to show. The
// window's image fit keeps the view drawn.
bool render_image_into_pane(ViewerState& s, uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus
