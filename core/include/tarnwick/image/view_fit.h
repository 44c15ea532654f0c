// The fitted view of a picture from its size alone, for callers that hold
// the size but not the samples.
#pragma once

#include <cstdint>

#include "tarnwick/image/view2d.h"

namespace tarnwick {

// The view fit_view gives a valid image of image_w x image_h: the whole
// picture centred (small pictures magnified); (0, 0, 1) for a zero side of
// the picture or the viewport.
View2D fit_view_of_size(uint32_t image_w, uint32_t image_h, uint32_t viewport_w, uint32_t viewport_h);

}  // namespace tarnwick
