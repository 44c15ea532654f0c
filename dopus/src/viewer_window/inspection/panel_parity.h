// VWM_PANEL_PARITY (0x145D): the pane as the GPU panel renderer draws it
// beside the CPU painter's picture of the same paint, compared byte by byte,
// so that a difference between the two paths shows as a number (the record,
// tarnwick/viewer/inspection_records.h panel_parity).
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Fills the caller's 624-byte record (its size field already checked):
// builds the pane's GPU frame for the client size and draws it off screen
// on a device of its own, composes the CPU frame into the window's first
// pane context, and compares the client area of the two on blue, green and
// red, and copies the panel paint statistics as they stand after the CPU
// paint. With a stem in the record, writes both pictures as raw BGRA. 1 when
// the comparison ran; 0 for an empty client area or when either picture
// could not be made.
LRESULT check_panel_parity(ViewerState& state, HWND window, void* record);

}  // namespace tarnwick::dopus
