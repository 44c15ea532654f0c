// The capture card's presses in a model pane: Copy and Save PNG of the
// still, the Presentation card's turntable recording, the Record sheet's
// clip recording, the sprite Export card's "Export sheet", the still card's
// three switches, and the region's "Whole frame" and "Clear".
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// `claimed` tells whether `id` is one of these presses; the answer is the
// press's result (true: handled, repaint).
bool capture_card_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
