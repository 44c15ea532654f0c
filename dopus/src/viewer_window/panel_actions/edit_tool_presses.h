// The pane's edit tools pressed on the display panel's strip or rail: 453
// "Edit" turns editing of the picked object on or off, 454, 455 and 456
// choose whether the pane's handles move, turn or size it (a second press
// on the tool in use turns editing off), 458 puts the picked object back
// where its file put it and 459 down on the floor. The panel keeps the edit state
// (its tool mode and edit tool); the pane's gizmo takes the panel's tool.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Whether the pane edits the picked object now.
bool pane_editing(const ViewerState& state);

// After a change of the edit state: while editing a model with geometry the
// shown file only becomes the first scene object (the pick stays);
// otherwise a picked object is let go, with the scene list, the timeline's
// rows and the MOVE card following and its outline and gizmo repainted.
void clear_pick(ViewerState& state, HWND window);

// 453 .. 456, 458 and 459; `claimed` tells whether the id was one of them.
// 453 .. 456 answer false without a change while the shown content offers
// no editing; 458 and 459 answer true also when nothing moved.
bool edit_tool_press(ViewerState& state, HWND window, uint32_t id, bool& claimed);

}  // namespace tarnwick::dopus
