// The records in flight to viewer windows. Any process on the desktop at the
// same integrity level can post or send a window's private ids with an
// lParam of its own making, so a window never reads, fills or frees a
// pointer it finds in a message on trust: it takes a record only when this
// process put that pointer into flight for that id.
//
//   posted records  registered by the poster before PostMessageW
//                   (post_owned), taken out once by the window that receives
//                   the message (or by the poster again when the post
//                   failed); a pointer not in the table is treated as 0.
//   synchronous     an in-process caller's record, registered by
//   requests        send_viewer_request for the length of the SendMessageW
//                   call; the window only checks that it is there.
//
// The table is keyed by (message id, pointer); one key may be in flight more
// than once (a record sent again from inside its own call). Every call is
// safe from any thread. The private ids are never opened to lower integrity
// levels with ChangeWindowMessageFilterEx.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tarnwick::dopus {

// Poster side: puts (message, record) into flight. False when the table
// could not grow (the caller then does not post; nothing was registered).
bool register_record_in_flight(UINT message, const void* record);
// Poster side, after a post that failed: takes the key out again. True when
// it was there.
bool withdraw_record_in_flight(UINT message, const void* record);

// Window side of a posted record: true, and the key taken out, when
// `lparam` is a record of `message` in flight; false for 0 and for any
// pointer this process did not post with that id.
bool take_record_in_flight(UINT message, LPARAM lparam);

// Window side of a synchronous request: true when `lparam` is the record of
// a send_viewer_request call with `message` now running. The key stays.
bool request_in_call(UINT message, LPARAM lparam);

// send_viewer_request (tarnwick/viewer/window.h) sends `message` with
// `record` as lParam, the record registered as a request for the length of
// the call.

// Window side of a command that carries no record (its parameters are
// values): true when a send_viewer_command call of `message` to `window`
// is now running. Another process's send or post of the id finds none.
bool command_in_call(UINT message, HWND window);

// How many keys are in flight (for the tests); with a message, only that
// message's.
size_t records_in_flight_count();
size_t records_in_flight_count(UINT message);

}  // namespace tarnwick::dopus
