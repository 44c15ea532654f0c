// The pointer's shape over the viewer window's client area: a cross while a
// light waits to be placed, up and down arrows over the docked timeline's
// top edge, and over a capture region or a picture's crop the shape of the
// handle under the pointer (a cross off the region).
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The docked timeline's resize band: the 6 pixels centred on its top edge
// (3 above, 3 below), across its width.
bool in_timeline_band(const DisplayPanel& panel, int32_t x, int32_t y);

// The cursor id (IDC_*) for client point (x, y), or nullptr when the
// window's class cursor stands. A point over a panel is never the pane's.
LPCWSTR pane_cursor_at(const ViewerState& state, HWND window, int32_t x, int32_t y);

}  // namespace tarnwick::dopus
