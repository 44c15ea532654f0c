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

namespace tarnwick::dopus {

struct ViewerState;

// The frames of an animated picture and where it stands.
struct ImageAnimation {
    std::vector<uint32_t> durations_ms;  // one a frame; below 2 counts as 1 ms
    size_t frame = 0;
    double carried_ms = 0;
    bool playing = false;
    bool loop = true;
    double speed = 1.0;
};

// Advances by dt seconds: nothing unless playing with at least two frames
// and a positive speed. Past the last frame it wraps when looping, else it
// stops on the last frame. True when the frame index changed.
bool advance_image_animation(ImageAnimation& a, double dt_seconds);

// A clip's playback: its timing, the playhead and direction.
struct ClipPlayback {
    TimelineSettings timing;
    double time = 0;
    int32_t direction = 1;
    bool playing = false;
    // Seconds a looping play has stood on the range's last frame: the steps
    // leave the time at the end, so what they spent there is carried here
    // until a whole frame has gone by.
    double held_at_end = 0;
};

// The batch-run counters a status line is made of.
struct RunCounters {
    uint32_t waiting = 0, done = 0, failed = 0, stopped = 0;
    bool pending = false;  // the queue still has work to hand out
};

// "%u waiting, %u done, %u failed." while runs wait; "No models in that
// folder." when the last chosen folder held none and nothing waits; else
// "%u done, %u failed, %u stopped." with stopped runs, or "%u done, %u
// failed.". At most 95 characters.
std::wstring run_status_line(const RunCounters& counters, bool folder_empty);

// What the ticks keep between calls.
struct TickState {
    ImageAnimation image_animation;
    double image_anim_last = 0;
    ClipPlayback playback;
    double playback_last = 0;
    uint64_t last_view_change_ms = 0;
    double last_throttled_repaint = 0;
    std::wstring run_text;
    bool runs_busy_shown = false;
    // Set by the batch runs when a chosen folder held no models; read and
    // cleared by the status line.
    std::shared_ptr<std::atomic<bool>> models_folder_empty = std::make_shared<std::atomic<bool>>(false);
    // The shown frame of an animated picture changed (the picture layer
    // takes the frame with its package).
    uint64_t image_frames_shown = 0;
};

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
