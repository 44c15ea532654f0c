// The region rectangle of a picture pane: a left drag with the region tool
// (shown while a region is set) draws a rectangle from the press point in
// picture pixels; a rectangle under 4 picture pixels on both sides is
// ignored unless a region is already set. Escape clears it (keys/).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "tarnwick/image/view2d.h"

namespace tarnwick::dopus {

struct ImageCrop;
struct PointerState;
struct RepaintRegions;
struct ViewerState;

// The rectangle from pane point (points.left, points.top) to (points.right,
// points.bottom), either corner first, in the pixels of a picture of width
// x height shown through `view`, cut to the picture. False (nothing
// written) for a rectangle under 4 pixels on both sides when `keep_small`
// is false, or one that misses the picture.
bool region_from_points(const View2D& view, uint32_t width, uint32_t height, const RECT& points, bool keep_small,
                        ImageCrop& out);

// The handle of pane rectangle `rect` at (x, y), as the region frame hits
// it: 1 to 8 its corners and edge middles (clockwise from the top left: 1
// and 5, 3 and 7 opposite corners, 2 and 6 the top and bottom edges, 4 and 8
// the right and left ones) within 11 pixels on both axes, corners first,
// else 9 inside the rectangle, borders included, else 0 (always 0 for an
// empty rectangle).
int32_t region_handle_at(const RECT& rect, int32_t x, int32_t y);
// The set region in pane pixels, as the shown picture's view places it;
// empty without one.
RECT region_pane_rect(const ViewerState& state, HWND window);

// True when a left press in the picture pane draws a region.
bool region_tool_active(const ViewerState& state);
// The press: the region's handle under the press point is pulled; off the
// region a new rectangle starts at the press point.
void begin_region(ViewerState& state, HWND window);
// A move without a drag: while the region tool is active the handle under
// the pointer (hit-tested as the pane's cursor is) becomes the hovered one;
// 0 inside the region, without one or without the tool. region_hover reads
// it from window `state` at (x, y): none when it is the hovered one
// already, else the handle and, over a model, the region's frame now.
struct RegionHover {
    int32_t handle = 0;
    bool model = false;
    RECT frame{};
};
std::optional<RegionHover> region_hover(const ViewerState& state, HWND window, int32_t x, int32_t y);
// Takes `hover` (region_hover's) as the hovered handle in `pointer`; true
// when there was one, and then the region's frame is repainted. The records
// are the window's (s.pointer, s.repaint).
bool hover_region_handle(PointerState& pointer, RepaintRegions& repaint, HWND window,
                         const std::optional<RegionHover>& hover);
// A move of the drag.
void drag_region(ViewerState& state, HWND window, int32_t x, int32_t y);
// The release or a lost capture. The whole window is taken: giving the
// mouse capture back runs the window procedure's WM_CAPTURECHANGED, which
// may write the window, before the region's frame is read for its repaint.
void end_region(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
