// The opened content on the pane's CPU frame: the shown picture tone-mapped
// and fitted to the pane, or the model's last frame stretched over it.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Draws into `bgra` (width x height, rows from the top) over what is there;
// nothing when the window shows neither a picture nor a model frame.
void paint_opened_content(ViewerState& state, uint8_t* bgra, int32_t width, int32_t height);

}  // namespace tarnwick::dopus
