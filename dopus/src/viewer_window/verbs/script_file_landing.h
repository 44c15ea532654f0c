// A script file read for the window (VWM_SCRIPT_READ) lands: it is checked
// and run through the script runner (control/script_files.h's hook), or its
// text goes to the notebook; a window that shows no model opens the demo
// model first. Errors of the read end the waiting control job, else they
// show on the scripts card. UI thread only.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// VWM_SCRIPT_READ.
void script_file_landed(ViewerState& state, HWND window, LPARAM lparam);

}  // namespace tarnwick::dopus
