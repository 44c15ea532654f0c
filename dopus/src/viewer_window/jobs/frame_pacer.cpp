/*
 * A detached worker turns a periodic timer into frame-tick messages for one window. The window's
 * side counts retains to arm and cancel the timer, while the worker shares only the clock with it.
 * The clock's in_flight flag links the two: the worker sets it before posting and tick_handled
 * clears it.
 */
#include "viewer_window/jobs/frame_pacer.h"

#include <exception>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace tarnwick::dopus {

FramePacer::Clock::~Clock() {
    if (timer) {
        CancelWaitableTimer(timer);
        CloseHandle(timer);
    }
    if (stop_event) CloseHandle(stop_event);
}

FramePacer::FramePacer() : clock_(std::make_shared<Clock>()) {}

FramePacer::~FramePacer() {
    stop();
    clock_.reset();  // the worker may still hold the clock; it closes the handles last
}

void FramePacer::stop() {
    if (!clock_) return;
    if (clock_->timer) CancelWaitableTimer(clock_->timer);
    if (clock_->stop_event) SetEvent(clock_->stop_event);
}

bool FramePacer::retain(HWND window) {
    // A failed retain still counts, so it needs its release too; after two retains, one release
    // leaves the timer running.
    if (++retains_ != 1) return started_;
    Clock& c = *clock_;
    if (!started_) {
        c.window.store(window);
        if (!c.timer) {
            c.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                             TIMER_ALL_ACCESS);
            // Both calls make an auto-reset timer, so each signal wakes the worker once.
            if (!c.timer) c.timer = CreateWaitableTimerW(nullptr, FALSE, nullptr);
        }
        if (!c.stop_event) c.stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!c.timer || !c.stop_event) return false;
        // The closure's own shared pointer keeps the handles open while the worker waits.
        started_ = run_detached([clock = clock_] { FramePacer::proc(clock); });
    }
    if (!started_) return false;
    LARGE_INTEGER due;
    due.QuadPart = -166000;  // 16.6 ms from now, in 100 ns units
    SetWaitableTimer(c.timer, &due, 17, nullptr, nullptr, FALSE);
    return true;
}

void FramePacer::release() {
    if (retains_ <= 0) return;
    if (--retains_ == 0 && clock_->timer) CancelWaitableTimer(clock_->timer);
}

void FramePacer::tick_handled() { clock_->in_flight.store(false); }

void FramePacer::proc(const std::shared_ptr<Clock>& clock) {
    try {
        // The stop event comes first because the lowest signalled index is reported, so stopping
        // wins over a due tick.
        const HANDLE handles[2] = {clock->stop_event, clock->timer};
        for (;;) {
            const DWORD got = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (got != WAIT_OBJECT_0 + 1) return;  // stopped, or the wait failed
            // Set before the post, since the window may handle the tick before post_notice
            // returns.
            if (clock->in_flight.exchange(true)) continue;  // the last tick is still unhandled
            if (post_notice(clock->window.load(), VWM_FRAME_TICK) == PostOutcome::posted)
                clock->ticks.fetch_add(1);
            else
                clock->in_flight.store(false);
        }
    } catch (...) {
        note_boundary_exception("FramePacer::proc", "graceful failure");
    }
}

}  // namespace tarnwick::dopus
