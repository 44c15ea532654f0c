// Paints the pane's handles over a model frame with the toolkit's painting
// primitives: a pin per rig light that is on (in the light's colour, the
// panel's selected light ringed) while the rig handles are shown, and a pin
// per placed landmark of the manual rig; in pose mode the pose overlays
// (bones, joints, pin squares, the turn ring, the comfort fans, the joint
// arrows, the hovered joint's name) and the selected joint's path over the
// current clip with its keys; the picked object's path under the timeline's
// keys.
#pragma once

#include <windows.h>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::dopus {

struct ViewerState;

// Text (the hovered joint's name) goes to `output` for the caller to
// letter. The window's joint marks (its pose handles' layout) and its joint
// trail (bone_trail) are laid out again for the pane's size. Over the rest,
// the picked object's motion path under its keys. The result is the
// rectangle the motion paths cover (empty without one).
RECT paint_pane_handles(const ViewerState& state, HWND window, ui::Canvas& canvas, ui::PaintOutput& output);

}  // namespace tarnwick::dopus
