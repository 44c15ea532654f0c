// What the window tells its host window beside the capture code: the status
// line (a WM_NOTIFY of code -2008 carrying the viewer's summary text) and,
// with the free camera on, the zoom; and the small values of the capture
// region and its handles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

struct ViewerState;

// The host's status line as the window builds it: the model's summary
// ("name  |  3D model, N tris  |  W x H  |  env  |  floor  |  mode  |
// camera  |  Z%  |  size") or the picture's ("name  |  EXT WxH  |  Z%  |
// size"); empty for an empty pane.
std::wstring host_status_line(ViewerState& state, HWND window);
// The same line under the name the pane's callers use.
std::wstring pane_status_text(ViewerState& state, HWND window);
// In a model pane with the free camera on: the zoom, then the status line.
void report_zoom_to_host(HWND window, ViewerState& state);
// round(zoom x 100).
uint32_t zoom_percent_of(float zoom);
// The cursor of a region handle: corners 1/5 and 3/7 the diagonal sizes,
// 2/6 up-down, 4/8 left-right, 9 (move) the four arrows, else the cross.
LPCWSTR region_cursor(int32_t handle);

}  // namespace tarnwick::dopus
