// The model pane's rigged-export press: the shown model with its skeleton,
// its clips and the edited clip baked in, handed to the export job
// (exports/rigged_export.h).
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// The panel action, for a model from a file that has bones: asks where (no
// question when the host writes), bakes the edited clip when the tracks hold
// keys, and runs the export on the save road. A cancelled chooser does
// nothing.
void export_rigged_model(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
