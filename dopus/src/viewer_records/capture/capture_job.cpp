/*
 * Runs one capture closure as detached work and hands its product back through take. Job and
 * worker share a State, so cancelling just sets a flag and lets go, while the worker finishes on
 * its own reference.
 */
#include "tarnwick/viewer_records/capture/capture_job.h"

#include <utility>

#include "tarnwick/base/detached_work.h"

namespace tarnwick::dopus {

CaptureJob::~CaptureJob() {
    cancel();
    on_done = nullptr;
}

bool CaptureJob::start(Closure closure) {
    if (state || !closure) return false;
    auto fresh = std::make_shared<State>();
    // The worker calls this copy, since the CaptureJob may be gone by then.
    fresh->on_done = on_done;
    const bool taken = run_detached([fresh, closure = std::move(closure)]() mutable {
        CaptureProduct product;
        try {
            product = closure(fresh->cancel);
        } catch (...) {
            product = CaptureProduct{};
        }
        fresh->product = std::move(product);
        // Pairs with the acquire in take: whoever sees `done` also sees the finished product.
        fresh->done.store(true, std::memory_order_release);
        if (fresh->on_done) fresh->on_done();
    });
    if (!taken) return false;
    state = std::move(fresh);
    return true;
}

CaptureProduct CaptureJob::take() {
    if (!state) return CaptureProduct{};
    if (!state->done.load(std::memory_order_acquire)) {
        cancel();
        return CaptureProduct{};
    }
    CaptureProduct product = std::move(state->product);
    state.reset();
    return product;
}

void CaptureJob::cancel() {
    if (!state) return;
    state->cancel.store(true);
    state.reset();
}

}  // namespace tarnwick::dopus
