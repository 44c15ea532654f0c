// The key shape card's presses: the panel shapes the curve view's selected
// keys first, then the window takes the edited curves into the animation.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The curve-editing ids: curve 0x36000..0x36004, tangents 0x37000..0x37005,
// ease side 0x38000..0x38002, ease 660..666 and key type 672..675.
bool is_curve_edit_id(uint32_t id);

// A press of one of those ids: the edited curves go into their tracks (the
// document is saved and the rows follow when a key changed) and the window
// repaints. True whether or not a key changed; false for any other id.
bool curve_edit_press(ViewerState& state, HWND window, uint32_t id);

}  // namespace tarnwick::dopus
