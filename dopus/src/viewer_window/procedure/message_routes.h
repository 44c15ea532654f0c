// The viewer window's private messages (0x1400-0x1501) and the host's load
// message (0x8F02): which handler takes each id, what it may believe of
// wParam and lParam, and what is freed when no state takes a record.
//
// Nothing in lParam is taken on trust: a record message's pointer counts
// only when this process put it into flight with that id, a synchronous
// request's only while its in-process sender's call runs
// (jobs/records_in_flight.h), and the load message's path is read through a
// guarded, bounded copy (guarded_text.h) by the opening road's handler.
// Anything else is answered as if lParam were 0.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;
struct HostChoice;

// True for the ids route_private_message takes: 0x1400-0x1501 and from
// 0x8F02 on.
bool is_private_message(UINT message);

// The window procedure's route for those ids; `state` may be null (before
// creation finished, after destruction, in the teardown drain), and then
// records are freed and requests answered 0.
LRESULT route_private_message(ViewerState* state, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The host's answer to a chooser asked on a job (VWM_HOST_CHOSEN's record):
// the host's chooser counts as closed, then kind 0 adds characters
// (characters_chosen), kind 1 adds a model to the scene
// (model_choice_arrived) and kind 2 opens a scene (scene_choice_arrived).
void host_choice_arrived(ViewerState& state, HWND window, const HostChoice& choice);

}  // namespace tarnwick::dopus
