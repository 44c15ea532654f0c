/*
 * Turns a start point and a length into three segments, which the drawing call then strokes one by
 * one on the painter's canvas.
 */
#include "viewer_window/paint/axis_arrow.h"

namespace tarnwick::dopus {

std::array<AxisSegment, 3> axis_arrow_segments(const AxisPainter& p, float x, float y, float length) {
    const float tip_x = x + length * p.axis_x, tip_y = y + length * p.axis_y;
    // With axis (1, 0), side (0, 1), start (0, 0) and length 8, the tip is (8, 0) and the barbs
    // end at (6, 1) and (6, -1).
    const float back_x = tip_x - 0.25f * length * p.axis_x, back_y = tip_y - 0.25f * length * p.axis_y;
    const float across_x = 0.125f * length * p.side_x, across_y = 0.125f * length * p.side_y;
    return {AxisSegment{x, y, tip_x, tip_y}, AxisSegment{tip_x, tip_y, back_x + across_x, back_y + across_y},
            AxisSegment{tip_x, tip_y, back_x - across_x, back_y - across_y}};
}

void draw_axis_arrow(AxisPainter& p, float x, float y, float length) {
    for (const AxisSegment& s : axis_arrow_segments(p, x, y, length))
        p.canvas.line(s.x0, s.y0, s.x1, s.y1, p.width, p.color);
}

}  // namespace tarnwick::dopus
