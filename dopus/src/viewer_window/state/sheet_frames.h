// What the image panel's frames card shows of a sheet cut from the pane's
// picture (capture/sheet_playback.h loads and plays it): whether one is
// loaded, and its state as the card shows it.
#pragma once

#include "tarnwick/panels/image/image_panel.h"

namespace tarnwick::dopus {

struct ViewerState;

// True while a picture pane shows a sheet of two cells or more.
bool sheet_loaded(const ViewerState& state);

// The loaded sheet as the frames card shows it: its kind's name, the cell
// count, the current cell (0 below two cells), the animation names, the
// chosen one, playing (only with two cells or more), loop, speed, whether
// it is a plain grid and the grid's columns and rows, and the onion skin.
image::FramesState sheet_kind_info(const ViewerState& state);

}  // namespace tarnwick::dopus
