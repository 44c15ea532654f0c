// How the window opens the Activity window when it queues shot runs.
#pragma once

#include <windows.h>

#include <string>

namespace tarnwick::dopus {

// Opens the Activity window on a runner's control pipe. That window lives
// above the viewer window, so its unit installs the opener; until it does,
// queuing opens no window.
using ActivityWindowOpener = HWND (*)(HWND owner, const std::string& pipe_name, bool shown);
void set_activity_window_opener(ActivityWindowOpener opener);

}  // namespace tarnwick::dopus
