/*
 * Runs a job so that its exceptions are noted and go no further, and keeps an atomic fault word.
 */
#include "base/detached_work.h"

#include <atomic>

#include "tarnwick/base/log.h"

namespace tarnwick::dopus {
namespace {

std::atomic<uint32_t> g_faults{0};

}  // namespace

// Being noexcept, an exception from the handler itself would end the process.
void run_detached_closure(std::function<void()>& job) noexcept {
    try {
        job();  // an empty closure throws bad_function_call, caught below
    } catch (...) {
        note_boundary_exception("detached job", "the job was dropped");
    }
}

void set_detached_faults(uint32_t faults) { g_faults.store(faults); }

uint32_t detached_faults() { return g_faults.load(); }

}  // namespace tarnwick::dopus
