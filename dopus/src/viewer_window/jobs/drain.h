// The teardown drain of a viewer window: at WM_NCDESTROY, after the window's
// state is gone and its user data cleared, every queued message that carries
// an owned record is taken out and passed through the window procedure,
// which, finding no state, only frees the record.
#pragma once

#include <windows.h>

#include <cstddef>

namespace tarnwick::dopus {

// For each id of kDrainedRecordMessages in turn, removes every message of
// that id queued for `window` (PeekMessageW, PM_REMOVE, the id as both filter
// bounds) and calls `procedure` with it. A quit message met there is posted
// again with its exit code and ends the drain of that id. Returns the number
// of messages passed to the procedure.
size_t drain_record_messages(HWND window, WNDPROC procedure);

}  // namespace tarnwick::dopus
