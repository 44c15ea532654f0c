/*
 * Swaps the shown samples into an Image for the life of a loan, and gathers the exposure from the
 * window's fit settings.
 */
#include "viewer_window/state/image_loan.h"

#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

ImageLoan::ImageLoan(ShownImage& shown) : shown_(shown) {
    image_.width = shown.width;
    image_.height = shown.height;
    image_.pixels.swap(shown.samples);
}

// The shown picture must outlive the loan, since its samples return through the kept reference.
ImageLoan::~ImageLoan() { image_.pixels.swap(shown_.samples); }

ExposureState pane_exposure(const ViewerState& s) {
    ExposureState e;
    e.ev = s.image_fit.ev;
    e.tonemap_op = s.image_fit.mode;
    e.gamma = s.image_fit.gamma;
    e.channel_view = s.image_fit.channel;
    return e;
}

}  // namespace tarnwick::dopus
