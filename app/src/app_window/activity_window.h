// The activity window of the control pipe is not in this tree yet: its
// declaration as WinMain and the frame's "&Activity" entry call it, with a
// body that logs and opens nothing. It goes when the real unit arrives.
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick::app {

// The activity window of the control pipe `pipe_name` (UTF-8), owned by
// `owner` (may be null); null when none was opened.
HWND open_activity_window(HWND owner, const std::string& pipe_name, bool shown);

}  // namespace tarnwick::app
