// The control verbs a serving window answers itself: status, the job verb,
// the READ forms (get, changed, list), and the step around every call
// (control_perform: the call's number, its answer, its activity entries).
// UI thread only; every verb answers from the window's one ViewerState.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/base/vec.h"
#include "tarnwick/platform/activity_entry.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/node_refs.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/verbs/control_nodes.h"

namespace tarnwick::dopus {

struct ViewerState;

using ControlClock = std::chrono::steady_clock;

// Why the window refuses work that changes the scene now (a script running,
// a paint stroke, a drag, the rig being placed by hand), or none.
std::optional<std::string> control_busy_reason(const ViewerState& state);

// The status text: thirteen kinds of line in a fixed order, each ending
// with a newline (the run progress and capture lines only while they run).
std::string control_status(const ViewerState& state, HWND window);

// The job verb: list, wait or cancel. No answer when a wait on a running
// job keeps the call.
std::optional<platform::ControlAnswer> control_job(ViewerState& state, const std::shared_ptr<platform::ControlCall>& call);

// The setup pairs, then every node's pairs, in order (the objects have
// their ids already: give_script_ids).
std::vector<script::KeyValue> state_snapshot(const ViewerState& state);
// A READ request: status, changed, list <kind> or get <patterns> | get keys.
// A read that knows how many lines its body holds without counting them
// sets `lines`.
platform::ControlAnswer control_get(ViewerState& state, HWND window, const platform::ControlRequest& request,
                                    std::optional<uint64_t>* lines = nullptr);
// The list form's text, or a refusal in `status` with its message; the
// objects have their ids already.
std::string list_answer(const ViewerState& state, HWND window, const std::vector<std::string>& words,
                        platform::ControlStatus& status);

// The look verb: a refusal or busy answer at once, a pointer to an
// identical earlier look, or no answer while the picture is made (the look
// job posts VWM_LOOK_ENCODED and answer_look_call answers the call).
std::optional<platform::ControlAnswer> control_look(ViewerState& state, HWND window,
                                                    const std::shared_ptr<platform::ControlCall>& call);
// VWM_LOOK_ENCODED: takes the product in lParam and answers the pending look.
void on_look_encoded(ViewerState& state, LPARAM lparam);
// The pick verb, always at once; `described` names what was picked for the
// activity line ("nothing", "a surface" or the object's name).
platform::ControlAnswer control_pick(ViewerState& state, const platform::ControlRequest& request,
                                     std::string& described);

// Stamps the answer with the window's revision and answers the call.
void answer_control_call(const ViewerState& state, platform::ControlCall& call, platform::ControlAnswer answer);
// The same, with the microseconds since `start` in aux2 (4294967295 when
// they do not fit in 32 bits).
void answer_control_call(const ViewerState& state, platform::ControlCall& call, platform::ControlAnswer answer,
                         ControlClock::time_point start);
// Answers the edits whose answers waited for a composition, once none is in
// flight, each stamped with the revision the adoption left.
void answer_held_edits(ViewerState& state);
// A get or list answer through the caller's answer memory: remembered by
// the request's option and text, and ended with "unchanged\n" when the
// request asks for it (its incremental flag) and the same text was the last
// answer to it. Errors, pictures and "changed" pass unchanged.
platform::ControlAnswer note_answer_change(ViewerState& state, const platform::ControlRequest& request,
                                           platform::ControlAnswer answer);

}  // namespace tarnwick::dopus
