// The arithmetic of the window's periodic ticks that needs nothing of the
// subsystems they step: an animated picture's frame steps (timer 15) and the
// status line of queued batch runs (timer 18). The timers' routing is the
// window procedure's. UI thread only, with the window's ViewerState.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene/timeline_clock.h"
#include "viewer_window/state/tick_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
class ShotsCard;
struct ViewerState;

// Advances by dt seconds: nothing unless playing with at least two frames
// and a positive speed. Past the last frame it wraps when looping, else it
// stops on the last frame. True when the frame index changed.
bool advance_image_animation(ImageAnimation& a, double dt_seconds);

// "%u waiting, %u done, %u failed." while runs wait; "No models in that
// folder." when the last chosen folder held none and nothing waits; else
// "%u done, %u failed, %u stopped." with stopped runs, or "%u done, %u
// failed.". At most 95 characters.
std::wstring run_status_line(const RunCounters& counters, bool folder_empty);

// Timer 18. False when nothing waits any more (the caller stops the timer).
// The shots card's "Stop the runs" on `panel` is shown while runs wait.
// `queued_runs` counts the jobs still being written (null: none);
// `shot_run_active` is true while the window produces shots itself (the
// card then shows that run).
bool update_run_status(const std::atomic<uint32_t>* queued_runs, bool shot_run_active, TickState& ticks,
                       ShotsCard& card, DisplayPanel& panel, HWND window);

}  // namespace tarnwick::dopus
