// Continuous frames: while the view moves or a clip plays the window holds
// its frame pacer, whose worker posts VWM_FRAME_TICK about every 17 ms (never
// more than one queued). Each tick (answered by the window procedure) steps
// the view's motion and the playback and repaints when either changed and
// the window may repaint now.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

class FramePacer;
struct PaneFrameState;
struct TickState;
struct ViewerState;

// The window's records continuous frames start with: the moving flag, when
// it was raised, the frame pacer and the pane's frame state.
struct FrameLoopWrites {
    bool& on;
    double& started;
    FramePacer& pacer;
    PaneFrameState& frame;
};
// Those records of window `s`.
FrameLoopWrites frame_loop_writes(ViewerState& s);

// Starts continuous frames (the pacer is held once for the moving flag);
// always invalidates the whole window with erase.
void start_frame_loop(FrameLoopWrites loop, HWND window);
// Ends them when they run (the window's frame_loop_on flag and its pacer).
void stop_frame_loop(bool& frame_loop_on, FramePacer& pacer);
// Starts and stops the playback's hold on the pacer.
void start_playback(TickState& ticks, FramePacer& pacer, HWND window);
void stop_playback(TickState& ticks, FramePacer& pacer);
// The first sample count of a movement: 1 after a reset, else the next count.
void start_moving_samples(PaneFrameState& frame);

// False only for a window in a preview pane that is not in the foreground
// while another visible viewer shows its file and less than 0.1 s passed
// since its last throttled repaint.
bool may_repaint_now(const ViewerState& s, TickState& ticks, HWND window);

}  // namespace tarnwick::dopus
