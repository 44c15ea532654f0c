// The disc that marks a placed scene point over the pane: a coloured dot with
// a dark rim, a white ring while the marker is being edited, and a chevron
// toward the point when it lies outside the view and the dot is held at the
// view's border.
#pragma once

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

// (x, y) the marker's centre; (dx, dy) the unit direction toward the marked
// point, (0, 0) when it is on screen; without `full` the dot is drawn at 40%
// of the colour's alpha.
void draw_pin_marker(Canvas& canvas, float x, float y, Color colour, bool emphasised, bool full, float dx, float dy);

}  // namespace tarnwick::ui
