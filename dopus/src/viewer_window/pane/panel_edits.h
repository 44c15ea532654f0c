// What the window takes from the display panel after an input reached it:
// the panel keeps some changes as pending edits (a polled slider, a dragged
// range or playhead), and the window takes them in a fixed order, so that
// within one input the range is in force before a scrub is clamped to it.
// UI thread only.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Takes the panel's pending edits in order: the track view's own edits, the
// animation card's breakdown slider (a new value keys breakdowns at the
// playhead), a name committed in the cameras card (the chosen camera takes
// it), the preview range dragged on the timeline views (kept within the
// range, the playhead held inside what plays, the document saved), a scrub
// of the playhead (playback stops, the time snaps to a whole frame of the
// timeline's rate within its range), a key picked in the track view, the
// hand card's sliders, the pose card's chain and tool, and a frame typed
// into "Current frame" (playback stops and the clock goes there, the status
// line telling the animation). Each edit is taken once; one whose target
// has gone is dropped. True when the clock was sent to a chosen time.
bool on_panel_edit_body(ViewerState& state, HWND window);

// A scrub of the timeline to `seconds`: playback stops, a held pose is let
// go and the time is rounded to a whole frame at the timeline's rate, kept
// between its start and end frames.
void scrub_to(ViewerState& state, HWND window, double seconds);

}  // namespace tarnwick::dopus
