// How a record message's record is freed when no window state takes it: a
// message that arrives before creation finished or after destruction, and
// the messages the teardown drain (jobs/drain.h) hands back to the window
// procedure once the state is gone.
//
// The code that defines a record message installs its freer once per id;
// the window procedure calls it for a record message no handler takes.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

// Frees the record a message of one id carries (lParam may be 0).
using PayloadFreer = void (*)(WPARAM wparam, LPARAM lparam);

// Installs (or, with null, removes) the freer of one id of the window's
// private range; ids outside it are ignored. Safe from any thread.
void set_payload_freer(UINT message, PayloadFreer freer);
// Frees the message's record through its id's freer when it is a record in
// flight (records_in_flight.h; a made-up lParam is left alone); false when
// the id has no freer.
bool free_message_payload(UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tarnwick::dopus
