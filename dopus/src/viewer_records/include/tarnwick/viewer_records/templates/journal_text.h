// The text a journal append adds to its file: the whole scene as a twd
// script the first time, then one "# step N" block per state that changed
// something, the opening mark when another model was opened, and the end
// line. Names reach the file only through the script writers, which quote
// them, so a name cannot add a line of its own to a replayed journal.
#pragma once

#include <span>
#include <string>

#include "tarnwick/script/scene_script.h"
#include "tarnwick/viewer_records/templates/script_records.h"

namespace tarnwick::dopus {

// The journal's lines for `states` (oldest first) and, with `ends`, the
// closing line; the journal's last state, names, step count and started
// flag move on as they are written.
std::string journal_text(JournalFile& journal, std::span<const script::SceneScript> states, bool ends);

// The first node that opens a file: the model a state names, or "" for
// none.
std::string journal_model_of(const script::SceneScript& state);

}  // namespace tarnwick::dopus
