// Continuous frames: while the view moves or a clip plays the window holds
// its frame pacer, whose worker posts VWM_FRAME_TICK about every 17 ms (never
// more than one queued). Each tick (answered by the window procedure) steps
// the view's motion and the playback and repaints when either changed and
// the window may repaint now.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// Starts continuous frames (the pacer is held once for the moving flag);
// always invalidates the whole window with erase.
void start_frame_loop(ViewerState& s, HWND window);
// Ends them when they run.
void stop_frame_loop(ViewerState& s);
// Starts and stops the playback's hold on the pacer.
void start_playback(ViewerState& s, HWND window);
void stop_playback(ViewerState& s);
// The first sample count of a movement: 1 after a reset, else the next count.
void start_moving_samples(ViewerState& s);

// False only for a window in a preview pane that is not in the foreground
// while another visible viewer shows its file and less than 0.1 s passed
// since its last throttled repaint.
bool may_repaint_now(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
