// The live turntable of a model pane: while it is on, the orbit turns about
// the model at the presentation card's speed, in its direction, on every
// frame tick. The lighting turns with the view unless the card says the
// lighting turns with the model. A drag of the orbit, the free camera or a
// capture holding the capture slot stops the turning without switching the
// turntable off. UI thread.
#pragma once

#include <windows.h>

#include "viewer_window/state/pointer_side.h"

namespace tarnwick::dopus {

struct ViewerState;

// set_continuous_motion, the turntable's switch, is declared with the
// pointer side's other answers (state/pointer_side.h), since an undo
// switches it too.
bool continuous_motion_on(const ViewerState& state);

// The turntable is on in a model pane, the free camera is off, no orbit
// drag runs and the capture slot is free.
bool wants_continuous_frames(const ViewerState& state);

// turntable_step, one tick of the turntable, is declared with the pointer
// side's other answers (state/pointer_side.h), since the pane's camera
// prediction steps it too.

}  // namespace tarnwick::dopus
