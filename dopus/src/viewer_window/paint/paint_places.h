// Which rectangles of a window's update region a paint composes one by one
// instead of the paint rectangle around them.
#pragma once

#include <span>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::dopus {

// True for two to eight places, all within `paint`, that leave at least a
// quarter of it out: a moved playhead and a changed label far apart, or a
// frame of playback (the pane, and the places the docked timeline changed
// below it) whose rectangle around them would paint the whole dock again.
// Each place composed apart walks the panel once more, so a few large
// places close together are composed as one.
bool compose_places_apart(std::span<const ui::Rect> places, const ui::Rect& paint);

}  // namespace tarnwick::dopus
