// What the window tells its host window beside the capture code: the status
// line (a WM_NOTIFY of code -2008 carrying the viewer's summary text) and,
// with the free camera on, the zoom; and the small values of the capture
// region and its handles.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/image/view2d.h"
#include "tarnwick/viewer/host_message_ids.h"

namespace tarnwick::dopus {

struct ImageFit;
struct ShownImage;
struct ViewerState;

// True when the window's parent runs on this thread: the notifications go
// only to such a parent.
bool parent_on_this_thread(HWND window);
// The header of a notification of `code` from `window`.
NMHDR host_notify_header(HWND window, int code);

// A complete picture with pixels is shown.
bool host_picture_shown(const ViewerState& state);
// The picture's view at the window's client size: the one kept by the
// host's zoom (in `fit`, the window's image fit), else the fit of `image`,
// the window's shown image.
View2D host_picture_view(const ImageFit& fit, const ShownImage& image, HWND window);

// The zoom the host is told, in percent (rounded): the picture's scale in
// an image pane, the orbit's zoom in a model pane; 100 with an empty pane.
int32_t zoom_percent(const ViewerState& state, HWND window);

// The host's status line as the window builds it: the model's summary
// ("name  |  3D model, N tris  |  W x H  |  env  |  floor  |  mode  |
// camera  |  Z%  |  size") or the picture's ("name  |  EXT WxH  |  Z%  |
// size"); empty for an empty pane.
std::wstring host_status_line(const ViewerState& state, HWND window);
// In a model pane with the free camera on: the zoom, then the status line.
void report_zoom_to_host(HWND window, const ViewerState& state);
// round(zoom x 100).
uint32_t zoom_percent_of(float zoom);
// The cursor of a region handle: corners 1/5 and 3/7 the diagonal sizes,
// 2/6 up-down, 4/8 left-right, 9 (move) the four arrows, else the cross.
LPCWSTR region_cursor(int32_t handle);

}  // namespace tarnwick::dopus
