// The state query (message 0x1400): one pass over the window's state into
// the caller's 4888-byte record (tarnwick/viewer/state_record.h). Nothing
// is changed; a field the window has no value for keeps the caller's bytes.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;
struct ViewerStateRecord;

// Fills `record` from the window's state; false (the record untouched) when
// its size field is not 4888.
bool fill_state_record(const ViewerState& state, HWND window, ViewerStateRecord& record);

// The history depth the record reports: undo plus redo steps plus 2, less
// 2 when no baseline is held.
int32_t history_depth(const ViewerState& state);

}  // namespace tarnwick::dopus
