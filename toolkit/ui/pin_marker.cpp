/*
 * Paints a round marker over a darker, larger disc, with an outer ring when emphasised and a
 * chevron when a direction is given.
 */
#include "tarnwick/ui/pin_marker.h"

namespace tarnwick::ui {

void draw_pin_marker(Canvas& canvas, float x, float y, Color colour, bool emphasised, bool full, float dx, float dy) {
    const float r = emphasised ? 7.0f : 5.5f;
    const int32_t cx = saturate_to_int(x), cy = saturate_to_int(y);
    Color fill = colour;
    if (!full) fill.a *= 0.4f;
    canvas.fill_circle(cx, cy, r + 1.4f, rgb(0x000000, 0.55f));
    canvas.fill_circle(cx, cy, r, fill);
    const Color white = rgb(0xFFFFFF, 0.95f);
    if (emphasised) canvas.stroke_circle(cx, cy, r + 2.5f, 1.4f, white);
    if (dx != 0 || dy != 0) {
        // With dx = 1, dy = 0 and r = 5.5 the tip lies 13.5 right of the centre.
        const float tx = x + (r + 8) * dx, ty = y + (r + 8) * dy;
        canvas.line(tx, ty, tx - 5 * dx + 5 * dy, ty - 5 * dy - 5 * dx, 2.0f, white);
        canvas.line(tx, ty, tx - 5 * dx - 5 * dy, ty - 5 * dy + 5 * dx, 2.0f, white);
    }
}

}  // namespace tarnwick::ui
