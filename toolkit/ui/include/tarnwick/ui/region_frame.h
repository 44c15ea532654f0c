// The rectangle the user drags out over the pane to capture a region: its
// handles (1 top-left, 2 top, 3 top-right, 4 right, 5 bottom-right, 6 bottom,
// 7 bottom-left, 8 left, 9 inside; 0 none), hit testing, dragging with a
// 4-pixel minimum, the area to repaint, and its painting (a white frame with
// marching dashes, eight handles and a size pill).
#pragma once

#include <array>
#include <string>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

// Pane pixels; may be stored inverted while it is dragged.
struct RegionRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

struct RegionPoint {
    float x = 0, y = 0;
};

RegionRect region_normalized(const RegionRect& r);
RegionPoint region_handle_point(const RegionRect& r, int32_t code);
// Which of left, top, right, bottom the handle moves.
std::array<bool, 4> region_handle_edges(int32_t code);
// The handle within 11 px on both axes (corners first), else 9 inside, else 0.
int32_t region_hit(const RegionRect& r, float x, float y);
RegionRect region_drag(const RegionRect& r, int32_t code, float dx, float dy);
// The repaint area: the frame with room for the handles and the pill above.
Rect region_dirty_bounds(const RegionRect& r);
// "W x H".
std::u16string format_pixel_size(uint32_t width, uint32_t height);
void paint_region(Canvas& canvas, PaintOutput& out, const RegionRect& r, int32_t active_code, int32_t dash_phase,
                  const std::u16string& label);

}  // namespace tarnwick::ui
