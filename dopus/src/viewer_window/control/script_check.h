// The check of a twd script before it runs: the text (or one notebook cell
// of it) parsed into steps off the UI thread, the record handed back to the
// window as VWM_SCRIPT_CHECKED, where the script runner
// (verbs/script_runs.h) starts the run. Shared by the control verbs, the
// script files and the scripts card.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "tarnwick/platform/control_channel.h"
#include "viewer_window/state/script_runs_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// Starts the check job; no answer when it started (the run answers later),
// an InternalError answer when no thread could be had.
std::optional<platform::ControlAnswer> check_script_detached(ViewerState& state, HWND window,
                                                             std::unique_ptr<ScriptParsed> parsed);
// The check job's body: the cell taken, the text parsed into the record.
void check_script(ScriptParsed& parsed);

}  // namespace tarnwick::dopus
