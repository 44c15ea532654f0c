// What the window's work reports to its control session, from any folder
// of the window: the activity entries, a control job's new state, and the
// bare nudge that offers the queued calls and a running script the UI
// thread again. A job's end also concerns the running script, which may
// wait on the job; the script runner (verbs/script_runs.h) installs that
// part as the job-end action. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/platform/activity_entry.h"

namespace tarnwick::dopus {

struct ViewerState;

// Stamps the entry with the window's revision when it has none and writes
// it into the session's activity ring; dropped without a session or ring.
void push_activity(const ViewerState& state, platform::ActivityEntry entry);

// What a job's new state (not running) means to the running script; none
// until the script runner installs it (null takes it off again).
using ControlJobEndAction = void (*)(ViewerState& state, uint64_t job, int32_t job_state, const std::string& message);
void set_control_job_end_action(ControlJobEndAction action);

// Records a job's end (or new state) and answers its waiters with the job's
// id and the window's revision, then hands an ended job to the job-end
// action; an id the session does not hold changes nothing, 0 names no job.
void update_control_job(ViewerState& state, uint64_t job, int32_t job_state, const std::string& message);

// Posts VWM_CONTROL_CALL without a call: the window runs its control queue
// and steps a running script again.
void nudge_control_calls(HWND window);
// A capture landed or an export job ended: a run whose capture line waited
// for them is stepped again.
void capture_ended_for_script(const ViewerState& state);

}  // namespace tarnwick::dopus
