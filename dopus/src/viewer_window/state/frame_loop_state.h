// The window's continuous frames (timers/frame_clock.h): whether they run,
// when the last step was taken and the frame pacer that paces them. One
// record inside ViewerState, touched on the UI thread only.
#pragma once

#include "viewer_window/jobs/frame_pacer.h"

namespace tarnwick::dopus {

struct FrameLoop {
    // The view moves: the pacer is held once for it.
    bool on = false;
    // When the loop started or last stepped (now_seconds).
    double started = 0;
    // The frame pacer: its shared clock (a waitable timer and a stop event
    // its worker waits on) and the count of retains. Destroying it cancels
    // the timer and sets the event, so that the worker leaves its wait.
    FramePacer pacer;
};

}  // namespace tarnwick::dopus
