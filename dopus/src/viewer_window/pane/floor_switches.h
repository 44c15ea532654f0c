// The floor and its grid switched from the panel ("Floor", "Show floor",
// the rail's "Grid") or the pane's menu. With "Floor and grid together" on
// the other follows when it differs from the new state. The grid drawn is
// the look's; the panel's floor switches, its grid switch and the rail's
// entries are set to what now holds, the window takes the panel's setup,
// the host is told the status line and the settings are marked to be
// written. Nothing happens outside a model pane. UI thread.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Shows `floor` and `grid` on every switch of the panel that stands for
// them, hands the setup to the window and marks the settings to be written.
void show_floor_and_grid(ViewerState& state, HWND window, bool floor, bool grid);
void toggle_floor(ViewerState& state, HWND window);
void toggle_grid(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
