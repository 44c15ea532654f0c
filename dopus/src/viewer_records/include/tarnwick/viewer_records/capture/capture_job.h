// One capture at a time, off the window's thread: a closure that renders and
// encodes runs as detached work and leaves its CaptureProduct in the job's
// shared state; the completion callback (set once by the window, it posts
// the capture-ready message) fires only after the product is in place. The
// job is busy exactly while it holds a state.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "tarnwick/viewer_records/capture/capture_records.h"

namespace tarnwick::dopus {

class CaptureJob {
public:
    // Shared by the job and its worker. The worker stores the product, then
    // sets `done` (release); the window reads the product only after it saw
    // `done` (acquire).
    struct State {
        std::atomic<bool> cancel{false};
        std::atomic<bool> done{false};
        CaptureProduct product;
        std::function<void()> on_done;
    };
    using Closure = std::function<CaptureProduct(const std::atomic<bool>& cancel)>;

    CaptureJob() = default;
    CaptureJob(const CaptureJob&) = delete;
    CaptureJob& operator=(const CaptureJob&) = delete;
    // Cancels, then lets the callback go.
    ~CaptureJob();

    // False, and the closure dropped, when a capture is held already, the
    // closure is empty or no thread would take it. A closure that throws
    // leaves the default product (status Nothing); the callback fires still.
    bool start(Closure closure);
    // The finished product; with no state, or one not done yet (which is
    // cancelled), an empty product of status Nothing.
    CaptureProduct take();
    // Sets the cancel flag and lets the state go at once; the worker finishes
    // on its own and its late product is dropped with its state.
    void cancel();
    // True when a state is held and its worker has finished.
    bool finished() const { return state && state->done.load(std::memory_order_acquire); }

    std::shared_ptr<State> state;   // null when idle
    std::function<void()> on_done;  // set once by the window
};

}  // namespace tarnwick::dopus
