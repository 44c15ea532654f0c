// Presses that hand something to the shell or to the host program:
// - "Unblock this file" (409): a detached job deletes the shown file's
//   downloaded mark and tells the window with VWM_MARK_CLEARED (wParam 1
//   when it was deleted);
// - "Open a model or an image" (416): the host's open dialog; a chosen file
//   opens in the pane;
// - "Documentation" (712): the documentation page, through the host.
// UI thread.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// `claimed` tells whether `id` is one of these presses; the answer is the
// press's result (true: handled; "Documentation" answers false, as it
// changes nothing in the window, and so does an open dialog left without a
// file).
bool shell_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
