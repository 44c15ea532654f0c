// The bodies of the window's periodic ticks that step something of their own:
// the animated picture (timer 15), the clip playback (every frame tick), the
// image panel's probe map (timer 12), the settle test of the region's sprite
// preview (timer 14) and the status line of queued batch runs (timer 18).
// UI thread only, with the window's ViewerState.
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

// Timer 15. True when a new frame is due (the caller invalidates without
// erasing); keeps timer 15 armed only while the animation plays.
bool tick_image_animation(ViewerState& s, HWND window);
// Every frame tick. True when the shown whole frame changed or the end was
// reached (which stops playback).
bool playback_tick(ViewerState& s, HWND window);
// Timer 12. True when a map landed; stops the timer when the job is done or
// gone.
bool poll_probe_map(ViewerState& s, HWND window);
// Timer 14.
void tick_sprite_preview(ViewerState& s, HWND window);
// Timer 18. False when nothing waits any more (the caller stops the timer).
bool update_run_status(ViewerState& s, HWND window);

}  // namespace tarnwick::dopus
