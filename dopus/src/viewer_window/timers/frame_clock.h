// Continuous frames: while the view moves or a clip plays the window holds
// its frame pacer, whose worker posts VWM_FRAME_TICK about every 17 ms (never
// more than one queued). Each tick (answered by the window procedure) steps
// the view's motion and the playback and repaints when either changed and
// the window may repaint now.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace tarnwick::dopus {

class FramePacer;
struct FrameLoop;
struct PaneFrameState;
struct TickState;
struct ViewerState;

// Starts continuous frames (the pacer is held once for the moving flag, and
// the pane's frame takes its first sample count of a movement); always
// invalidates the whole window with erase.
void start_frame_loop(FrameLoop& loop, PaneFrameState& frame, HWND window);
// Ends them when they run (the loop's flag and its hold on the pacer).
void stop_frame_loop(FrameLoop& loop);
// Starts and stops the playback's hold on the pacer.
void start_playback(TickState& ticks, FramePacer& pacer, HWND window);
void stop_playback(TickState& ticks, FramePacer& pacer);
// The first sample count of a movement: 1 after a reset, else the next count.
void start_moving_samples(PaneFrameState& frame);

// False only for a window in a preview pane that is not in the foreground
// while another visible viewer shows its file and less than 0.1 s passed
// since its last throttled repaint.
// `in_preview_pane` and `file_path` are the window's.
bool may_repaint_now(bool in_preview_pane, const std::wstring& file_path, TickState& ticks, HWND window);

}  // namespace tarnwick::dopus
