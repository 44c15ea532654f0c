// The frame pacer: one worker per window that posts VWM_FRAME_TICK about
// every 17 ms while the window animates or plays, never more than one tick
// queued at a time. The worker waits on a waitable timer and a stop event
// held in a shared clock, so that it can outlive the window: destroying the
// pacer cancels the timer and signals the event; the clock closes both when
// its last holder (the window or the worker) lets go.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarnwick::dopus {

class FramePacer {
public:
    struct Clock {
        HANDLE timer = nullptr;       // high-resolution when the system has it
        HANDLE stop_event = nullptr;  // manual reset, initially clear
        std::atomic<HWND> window{nullptr};
        std::atomic<bool> in_flight{false};  // a tick is queued and not yet handled
        std::atomic<uint64_t> ticks{0};      // ticks posted, for tests and benchmarks
        Clock() = default;
        Clock(const Clock&) = delete;
        Clock& operator=(const Clock&) = delete;
        ~Clock();
    };

    FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;
    ~FramePacer();

    // Counts one more retain; only the first acts: it starts the worker once
    // (through run_detached) and arms the timer, due in 16.6 ms, period 17 ms.
    // Returns whether pacing is on (timer, event and worker all had).
    bool retain(HWND window);
    // Counts one retain down; the last cancels the timer (the worker stays
    // parked on its wait until the pacer is destroyed).
    void release();
    // The window handled a tick: the next one may be posted.
    void tick_handled();
    // Cancels the timer and sets the stop event, so that the worker leaves its
    // wait; the destructor does it too. Calling it again does nothing more.
    void stop();

    int32_t retains() const { return retains_; }
    bool running() const { return started_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }

    // The worker's body: waits on the stop event and the timer; on each timer
    // signal posts a tick unless one is still unhandled; returns when the stop
    // event is set or the wait fails.
    static void proc(const std::shared_ptr<Clock>& clock);

private:
    std::shared_ptr<Clock> clock_;
    int32_t retains_ = 0;
    bool started_ = false;
};

}  // namespace tarnwick::dopus
