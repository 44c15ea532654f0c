/*
 * Runs one upload as a detached job and shares its outcome through a State that job and owner both
 * hold by shared pointer, so either may let go first.
 */
#include "viewer_window/state/portfolio_job.h"

#include <algorithm>
#include <utility>

#include "tarnwick/base/detached_work.h"

namespace tarnwick::dopus {

bool PortfolioJob::start(std::string key, std::function<PortfolioPiece()> make_piece, std::function<void()> on_done) {
    if (running()) return false;
    auto state = std::make_shared<State>();
    const bool started = run_detached([state, key = std::move(key), make_piece = std::move(make_piece),
                                       on_done = std::move(on_done)]() mutable {
        try {
            if (make_piece) {
                const PortfolioPiece piece = make_piece();
                state->result = upload_piece(key, piece, state->cancelled);
            }
        } catch (...) {
            // The result stays as it was: code 5.
        }
        // The key is not kept past the upload.
        std::fill(key.begin(), key.end(), '\0');
        state->done.store(true, std::memory_order_release);
        if (on_done && !state->cancelled.load(std::memory_order_acquire)) on_done();
    });
    // Replaces the previous state whether or not the job started, so a finished result that was
    // not taken is dropped here.
    state_ = started ? std::move(state) : nullptr;
    return started;
}

PortfolioResult PortfolioJob::take() {
    PortfolioResult result;
    if (state_) {
        if (state_->done.load(std::memory_order_acquire)) result = state_->result;
        else state_->cancelled.store(true, std::memory_order_release);
    }
    // The job holds its own reference, so a cancelled upload can run on to its end while running()
    // is already false and start() accepts a new job with a separate State.
    state_.reset();
    return result;
}

}  // namespace tarnwick::dopus
