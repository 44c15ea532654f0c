// One portfolio upload at a time on a detached job. The owner starts it
// with the key and a function that makes the piece, and takes its result
// when the completion function (called on the job's thread) has told it
// so; taking a running job cancels it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "viewer_window/state/portfolio_upload.h"

namespace tarnwick::dopus {

class PortfolioJob {
public:
    // Shared by the job and its owner: the result is written before done is
    // set and read only after done is seen.
    struct State {
        std::atomic<bool> done{false};
        std::atomic<bool> cancelled{false};
        PortfolioResult result;  // code 5 until the job stores its own
    };

    // False while a job runs; otherwise starts one with a new state and
    // returns whether a detached job took it. An exception from `make_piece`
    // or the upload leaves code 5; `on_done` is called unless the job was
    // cancelled.
    bool start(std::string key, std::function<PortfolioPiece()> make_piece, std::function<void()> on_done);

    // No job: code 5 and zeros. A finished job: its result. A running job:
    // cancelled (it finishes its current request, skips the rest and calls
    // nothing), code 5 and zeros. The state is let go in every case.
    PortfolioResult take();

    bool running() const { return state_ && !state_->done.load(std::memory_order_acquire); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace tarnwick::dopus
