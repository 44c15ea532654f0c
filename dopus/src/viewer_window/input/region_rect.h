// The region rectangle of a picture pane: a left drag with the region tool
// (shown while a region is set) draws a rectangle from the press point in
// picture pixels; a rectangle under 4 picture pixels on both sides is
// ignored unless a region is already set. Escape clears it (keys/).
#pragma once

#include <windows.h>

#include <cstdint>

#include "tarnwick/image/view2d.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ImageCrop;

// The rectangle from pane point (x0, y0) to (x1, y1) in the pixels of a
// picture of width x height shown through `view`, cut to the picture.
// False (nothing written) for a rectangle under 4 pixels on both sides
// when `keep_small` is false, or one that misses the picture.
bool region_from_points(const View2D& view, uint32_t width, uint32_t height, int32_t x0, int32_t y0, int32_t x1,
                        int32_t y1, bool keep_small, ImageCrop& out);

// True when a left press in the picture pane draws a region.
bool region_tool_active(const ViewerState& state);
// The press: a new rectangle starts at the press point.
void begin_region(ViewerState& state, HWND window);
// A move of the drag.
void drag_region(ViewerState& state, HWND window, int32_t x, int32_t y);
// The release or a lost capture.
void end_region(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
