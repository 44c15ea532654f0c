// Starting the decode of an open, and taking its result back on the UI
// thread. Every open raises the window's open generation (decode_ticket); the
// decode job's result lands in the window's decode slot (LoadBox) only while
// its generation is current, and the window adopts it only when it belongs to
// the open in flight (pending_open): of two quick opens only the second
// shows, and the first one's continuation runs as soon as the second starts,
// with the open not shown.
#pragma once

#include <windows.h>

#include <string>

#include "tarnwick/viewer_records/composition/composition_records.h"

namespace tarnwick::dopus {

struct ViewerState;
struct LoadedFile;

struct DecodeRequest;

// What the decode job of an open of `path` is given, copied out of the
// window: the pane's size, gamma, setup and lens among it.
DecodeRequest decode_request_for(const ViewerState& state, HWND window, const wchar_t* path,
                                 const OpenOptions& options);

// UI thread. Leaves the shown file (its setup saved first when the options
// ask so and it was not shown transient) and clears the pane's content, or,
// with OpenOptions::keep_shown, leaves both until the decoded file is
// adopted; shows the loading card, installs the open in flight and starts
// the decode job (or, when no worker can be had, runs the decode here).
// Returns true; the outcome arrives as VWM_DECODED.
bool decode_into_pane(ViewerState& state, HWND window, const wchar_t* path, const OpenOptions& options);

// The handler of VWM_DECODED: takes the slot's result and, when it belongs
// to the open in flight, adopts it and ends the open. A stale result is
// freed without effect; a failed one of an open that keeps what is shown
// ends the open and changes nothing shown.
void adopt_decoded(ViewerState& state, HWND window);

// Hands the result to the adoption of its kind; true when the content is
// now shown. A failure shows the "CANNOT OPEN" card with the result's text.
bool adopt_loaded_file(ViewerState& state, HWND window, LoadedFile& file);

// Makes a decoded picture the pane's content; true.
bool adopt_picture(ViewerState& state, HWND window, LoadedFile& file);
// Makes a decoded model the pane's content (with its first frame when the
// job rendered one); true.
bool adopt_mesh(ViewerState& state, HWND window, LoadedFile& file);

}  // namespace tarnwick::dopus
