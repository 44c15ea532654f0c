// An arrow of the axis overlay: a shaft along the painter's axis direction
// and two barbs back from its tip, one to each side.
#pragma once

#include <array>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::dopus {

// Draws along `axis` (pane pixels a unit of length, y down) with `side`
// across it, in one colour and line width.
struct AxisPainter {
    ui::Canvas& canvas;
    float axis_x = 1, axis_y = 0;
    float side_x = 0, side_y = 1;
    float width = 1.5f;
    ui::Color color;
};

struct AxisSegment {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The shaft from the start to the tip (start + length x axis), then the two
// barbs from the tip, each a quarter of the length back along the axis and
// an eighth of it along the side, the first towards +side.
std::array<AxisSegment, 3> axis_arrow_segments(const AxisPainter& painter, float x, float y, float length);

void draw_axis_arrow(AxisPainter& painter, float x, float y, float length);

}  // namespace tarnwick::dopus
