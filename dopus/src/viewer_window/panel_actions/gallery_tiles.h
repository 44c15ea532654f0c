// Presses of tiles whose choice the window takes from the panel: the floor
// card's built-in floors (`kFloorTileBase` + index) and the weight card's
// print materials (`kPrintMaterialBase` + index). UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// `claimed` tells whether `id` is one of these tiles; the answer is the
// press's result (true: handled).
bool gallery_tile_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
