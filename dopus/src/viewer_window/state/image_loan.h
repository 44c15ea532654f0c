// The shown picture lent to the image code: its samples as an Image for one
// render or one view computation, and the exposure the window shows it with.
#pragma once

#include "tarnwick/image/image_view.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ShownImage;

// Lends the shown samples to an Image (for one render or one view
// computation) without copying them: they are swapped in and swapped back
// when the loan ends.
class ImageLoan {
public:
    explicit ImageLoan(ShownImage& shown);
    ~ImageLoan();
    ImageLoan(const ImageLoan&) = delete;
    ImageLoan& operator=(const ImageLoan&) = delete;
    const Image& image() const { return image_; }

private:
    ShownImage& shown_;
    Image image_;
};

// The exposure the window shows its picture with.
ExposureState pane_exposure(const ViewerState& s);

}  // namespace tarnwick::dopus
