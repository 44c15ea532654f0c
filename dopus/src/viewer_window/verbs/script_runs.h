// twd scripts run inside one viewer window: the parsed record that comes
// back from the check job, the run the control session holds while it
// steps, and the verbs that start, step and end a run. A script is checked
// off the UI thread (check_script_detached posts VWM_SCRIPT_CHECKED with the
// record), then run on it in slices of about 4 ms through the edit batch;
// a run that succeeds is one undo step, one that fails puts the scene back
// where it began. Everything but the check job runs on the window's thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/expressions.h"
#include "tarnwick/script/script.h"
#include "viewer_window/control/script_check.h"
#include "viewer_window/state/script_runs_state.h"
#include "viewer_window/verbs/control_nodes.h"

namespace tarnwick::dopus {

struct ViewerState;

// What a statement's expressions ask of the window's scene: the names of
// `names` (may be null), the anchor points of nodes and terrain heights.
// Asking for a node's point or a terrain's height reads the nodes by their
// ids: the placed objects have theirs already (give_script_ids), and the
// window is not changed while the evaluator is used.
script::Evaluator scene_evaluator(const ViewerState& state, const std::vector<ScriptName>* names);

// VWM_SCRIPT_CHECKED: hands the record to start_script_run and answers its
// caller when the run does not start.
void script_checked(ViewerState& state, HWND window, std::unique_ptr<ScriptParsed> parsed);

// An answer when the run does not start (a failed check, a check only, the
// window busy, no model); none when it was installed and stepped once.
std::optional<platform::ControlAnswer> start_script_run(ViewerState& state, HWND window, ScriptParsed& parsed);
// Runs steps of the installed run until it waits, its 4 ms slice is used
// up or it ends.
void step_script_run(ViewerState& state, HWND window);
// Ends the run once: one undo step on success, the scene put back on a
// failure; answers the caller and ends the run's job.
void finish_script_run(ViewerState& state, HWND window, ScriptRun& run);
// Every job end (the job-end action, state/control_reports.h); concerns the
// installed run when it waits on the job.
void script_job_ended(ViewerState& state, uint64_t job, int32_t job_state, const std::string& message);
// "script open <file>" or "script run <file>" as a batch's first line; a
// dry run finds the file and opens or runs nothing.
platform::ControlAnswer control_script(ViewerState& state, HWND window, const std::vector<script::Line>& lines,
                                       const std::vector<std::string>& words, bool dry_run);

}  // namespace tarnwick::dopus
