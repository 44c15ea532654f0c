// What the state's life cycle calls in neighbouring parts of the window that
// are not in the tree yet: the live-viewer list and the choice of the active
// viewer. Each function is the seam the real unit replaces; until then it
// only keeps the count the tests read.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

// Adds the window to the process-wide live-viewer list.
void join_live_viewers(HWND window, bool in_preview_pane);
// Removes the window from the list; true when it was the active viewer.
bool leave_live_viewers(HWND window);
// Chooses the window that takes control commands again, from the published
// settings copy (never the settings file: this runs inside window creation
// and destruction).
void choose_active_viewer_again();

// For tests: windows in the list now.
int32_t live_viewer_count();

}  // namespace tarnwick::dopus
