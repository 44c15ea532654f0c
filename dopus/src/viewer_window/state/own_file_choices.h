// Which own file (rig or animation) the shown model uses, as the window
// remembers it between files. UI thread only.
#pragma once

#include <array>
#include <string>

#include "tarnwick/viewer/side_records.h"
#include "tarnwick/viewer_records/anim/rig_records.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace tarnwick::dopus {

// The window's own-file choice writers: the rig's (0) and the animation's
// (1), one per model file.
using OwnFileChoiceWriters = std::array<LatestWriterMap<RigChoiceRecord>, 2>;

// Posts the choice for the shown file `file_path` to its own-file choice
// writer in `writers` (the newest pending choice only); dropped when no file
// is shown.
void remember_own_file(const std::wstring& file_path, OwnFileChoiceWriters& writers, OwnFile which,
                       const OwnFileChoice& choice);
void remember_own_rig(const std::wstring& file_path, OwnFileChoiceWriters& writers, const OwnFileChoice& choice);

}  // namespace tarnwick::dopus
