// The POSIX body, for the portable code's native tests: there is no module
// to pin (the code is linked into the program) and no system pool, so a
// second plain thread stands in for the pool. The log lines and the fault
// switches are those of the Windows body; errno takes GetLastError's place.
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"

namespace tarnwick {
namespace {

struct DetachedJob {
    std::function<void()> job;
};

void detached_thread_main(DetachedJob* block) {
    {
        std::function<void()> job = std::move(block->job);
        delete block;
        run_detached_closure(job);
    }
    note_detached_job_ended();
}

// 0 when the thread started, else the error code.
int start_thread(DetachedJob* block, uint32_t fault) {
    if (detached_faults() & fault) return ENOMEM;
    try {
        std::thread(detached_thread_main, block).detach();
        return 0;
    } catch (const std::system_error& e) {
        return e.code().value() ? e.code().value() : EAGAIN;
    }
}

}  // namespace

namespace {

std::unique_ptr<DetachedJob> taken_job(std::function<void()> job) {
    auto block = std::make_unique<DetachedJob>();
    block->job = std::move(job);
    note_detached_job_taken();
    if (detached_faults() & detached_fault_pin)
        TW_WARN("viewer: a background thread could not pin its module (GetLastError {})", ENOMEM);
    return block;
}

bool refused(std::unique_ptr<DetachedJob>& block) {
    block.reset();
    note_detached_job_ended();
    return false;
}

}  // namespace

bool run_detached(std::function<void()> job) {
    std::unique_ptr<DetachedJob> block = taken_job(std::move(job));
    int error = start_thread(block.get(), detached_fault_thread);
    if (error == 0) {
        block.release();
        return true;
    }
    TW_WARN("viewer: a background thread could not start (GetLastError {}); trying the system pool", error);
    error = start_thread(block.get(), detached_fault_pool);
    if (error == 0) {
        block.release();
        return true;
    }
    TW_WARN("viewer: the system pool refused the work too (GetLastError {})", error);
    return refused(block);
}

bool run_pooled(std::function<void()> job) {
    std::unique_ptr<DetachedJob> block = taken_job(std::move(job));
    int error = start_thread(block.get(), detached_fault_pool);
    if (error == 0) {
        block.release();
        return true;
    }
    TW_WARN("viewer: the system pool refused the work (GetLastError {}); trying a thread of its own", error);
    error = start_thread(block.get(), detached_fault_thread);
    if (error == 0) {
        block.release();
        return true;
    }
    TW_WARN("viewer: a background thread could not start either (GetLastError {})", error);
    return refused(block);
}

void close_thread_windows() {}

}  // namespace tarnwick
