// The state query (0x1400, filled by state/state_query.h) and the inspection
// and automation ids the viewer window answers for code in its own process:
// the frame log and its clearing, the frame and window dumps, the shell-open
// stub, the scene add by path, the shown controls, a control's place and
// value (the record layouts of the ids other than the state query are in
// tarnwick/viewer/inspection_records.h). Each record is the caller's,
// size-stamped in its first 32-bit field, and believed only while the
// caller's send_viewer_request runs (the window procedure checks that before
// it routes here; the record-less commands need a send_viewer_command call).
// A wrong size, a null record or a window without its state answers 0 and
// nothing is written.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// True for the ids answered here (0x1400-0x140F, 0x1440-0x1446, 0x145D).
bool is_inspection_message(UINT message);
// True for those whose parameters are values, not a record: a caller must
// send them with send_viewer_command.
bool is_inspection_command(UINT message);

// Answers one of them; `state` may be null (only 0x1440 answers then).
LRESULT answer_inspection(ViewerState* state, HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tarnwick::dopus
