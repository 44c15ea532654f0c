// Paints the pane's handles over a model frame: a disc per rig light that
// is on (in the light's colour, ringed white, the panel's selected light
// with a wider ring) while the rig handles are shown, and a dot per placed
// landmark of the manual rig; in pose mode, the selected joint's path over
// the current clip with a mark at each of its key times.
#pragma once

#include <windows.h>

#include "ui/canvas.h"

namespace tarnwick::dopus {

struct ViewerState;

void paint_pane_handles(ViewerState& state, HWND window, ui::Canvas& canvas);

}  // namespace tarnwick::dopus
