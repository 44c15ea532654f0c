// The pointer's shape over the viewer window's client area: a cross while a
// light waits to be placed, and over a capture region or a picture's crop
// the shape of the handle under the pointer (a cross off the region).
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ShownImage;
struct ViewerState;

// The cursor id (IDC_*) for client point (x, y), or nullptr when the
// window's class cursor stands. A point over a panel is never the pane's.
// `image` is the window's (s.shown_image), whose view a crop is shown in.
LPCWSTR pane_cursor_at(const ViewerState& state, ShownImage& image, HWND window, int32_t x, int32_t y);

}  // namespace tarnwick::dopus
