/*
 * Hands a closure to the runner set for the whole process, or to a detached std::thread while none
 * is set; an empty closure is refused.
 */
#include "ui/detached.h"

#include <atomic>
#include <thread>
#include <utility>

namespace tarnwick::ui {
namespace {

std::atomic<DetachedRunner> g_runner{nullptr};

bool run_on_plain_thread(std::function<void()> job) {
    try {
        std::thread(std::move(job)).detach();
        return true;
    } catch (...) {
        // Starting a thread can throw; false tells the caller the job did not run.
        return false;
    }
}

}  // namespace

void set_detached_runner(DetachedRunner runner) { g_runner.store(runner); }

bool run_detached(std::function<void()> job) {
    if (!job) return false;
    const DetachedRunner runner = g_runner.load();
    return runner ? runner(std::move(job)) : run_on_plain_thread(std::move(job));
}

}  // namespace tarnwick::ui
