// Which own file (rig or animation) the shown model uses, as the window
// remembers it between files. UI thread only.
#pragma once

#include "tarnwick/viewer/side_records.h"

namespace tarnwick::dopus {

struct ViewerState;

// Posts the choice for the shown file to its own-file choice writer (the
// newest pending choice only); dropped when no file is shown.
void remember_own_file(ViewerState& s, OwnFile which, const OwnFileChoice& choice);
void remember_own_rig(ViewerState& s, const OwnFileChoice& choice);

}  // namespace tarnwick::dopus
