/*
 * Keeps the process-wide count of detached jobs and the fault switches that the platform code
 * reads. A job is counted when taken and must be uncounted exactly once, whether it ran or was
 * refused, or the wait at program end runs to its limit.
 */
#include "tarnwick/base/detached_work.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "tarnwick/base/log.h"
#include "tarnwick/base/program_end.h"

namespace tarnwick {
namespace {

std::atomic<uint32_t> g_faults{0};
std::atomic<size_t> g_running{0};

}  // namespace

void run_detached_closure(std::function<void()>& job) noexcept {
    try {
        job();  // an empty closure throws bad_function_call, caught below
    } catch (...) {
        note_boundary_exception("detached job", "the job was dropped");
    }
}

size_t detached_jobs_running() { return g_running.load(); }

// Polls every 5 ms and returns false if jobs remain at the limit; with a limit of 0 it checks
// without sleeping.
bool wait_for_detached_jobs(uint32_t limit_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (g_running.load() != 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void note_detached_job_taken() {
    // The program's end waits for the jobs (and then for their threads).
    static const bool stop_added = (add_thread_stop(&wait_for_detached_jobs), true);
    (void)stop_added;
    g_running.fetch_add(1);
}

void note_detached_job_ended() { g_running.fetch_sub(1); }

void set_detached_faults(uint32_t faults) { g_faults.store(faults); }

uint32_t detached_faults() { return g_faults.load(); }

}  // namespace tarnwick
