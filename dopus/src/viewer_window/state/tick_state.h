// The records the window state keeps for viewer_window/timers/tick_bodies.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene/timeline_clock.h"

namespace tarnwick::dopus {

// The frames of an animated picture and where it stands.
struct ImageAnimation {
    std::vector<uint32_t> durations_ms;  // one a frame; below 2 counts as 1 ms
    size_t frame = 0;
    double carried_ms = 0;
    bool playing = false;
    bool loop = true;
    double speed = 1.0;
};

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

}  // namespace tarnwick::dopus
