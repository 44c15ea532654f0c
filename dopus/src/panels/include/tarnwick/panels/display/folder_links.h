// The three "Open the folder" links of the display panel (the capture card's,
// the sprite export card's and the scenes card's), hidden until the viewer
// has written a file: they show and hide together.
#pragma once

namespace tarnwick::dopus {

class DisplayPanel;

// Shows or hides the three links; the panel repaints where they stand.
void show_open_folder_buttons(DisplayPanel& panel, bool shown);

}  // namespace tarnwick::dopus
