// The activity window: shows, live, the activity ring of a serving viewer
// named by its control pipe, from this or another process. At most one per
// process. INFO "activity: watching {}", WARN "activity: the window could
// not be created (error {})".
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

inline constexpr wchar_t kActivityWindowClass[] = L"TarnwickActivityWindow";

// The window of the control pipe `pipe_name` (UTF-8), owned by `owner` (may
// be null); an open window is brought forward (with `shown`) and returned.
// Null when the window could not be created.
HWND open_activity_window(HWND owner, const std::string& pipe_name, bool shown);
void close_activity_window();

// --- for the tests ---
// Reads what the ring holds past the entries already shown; true when the
// list changed (the window's timer does the same every 100 ms).
bool poll_activity_window();
// The number of entries the open window holds (0 when none is open).
size_t activity_window_entry_count();

}  // namespace tarnwick::dopus
