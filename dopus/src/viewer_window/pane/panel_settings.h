// The display panel's choices taken into the window after the panel was
// changed by something other than its own input: a scene file adopted,
// settings read, a panel action run, a history step restored. The window
// renders from its own setup, so until this runs the pane keeps showing
// the setup from before.
#pragma once

#include <windows.h>

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The panel's look, tone, shading, environment, floor, gobo and lighting
// into the window's setup (the view, the shown file and playback stay the
// window's; a shading mode of 24 or more is not taken), the variants
// card's choice onto the shown model, the host's status line sent again,
// and the pane repainted. UI thread.
void adopt_panel_settings(ViewerState& state, HWND window);

// The shown model's clips, one name each, into the motion card's list.
void sync_named_list_to_panel(const Scene& scene, DisplayPanel& panel);

}  // namespace tarnwick::dopus
