// A library that starts a detached job and returns at once, so that its host
// (the pinning tests) can unload it while the job still runs in it.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "tarnwick/base/detached_work.h"

namespace {

bool start(bool (*run)(std::function<void()>), HANDLE gate, HANDLE reached, uint32_t faults, int throws) {
    tarnwick::set_detached_faults(faults);
    const bool taken = run([gate, reached, throws] {
        WaitForSingleObject(gate, 60000);
        SetEvent(reached);
        if (throws) throw std::runtime_error("the job failed on purpose");
    });
    tarnwick::set_detached_faults(0);
    return taken;
}

}  // namespace

// The job waits for `gate`, sets `reached` and, when asked, throws. Returns 1
// when the job was taken, 0 when it was refused.
extern "C" __declspec(dllexport) int start_gated_job(HANDLE gate, HANDLE reached, uint32_t faults, int throws) {
    return start(tarnwick::run_detached, gate, reached, faults, throws) ? 1 : 0;
}

// The same job handed to the pool first.
extern "C" __declspec(dllexport) int start_gated_pooled_job(HANDLE gate, HANDLE reached, uint32_t faults,
                                                            int throws) {
    return start(tarnwick::run_pooled, gate, reached, faults, throws) ? 1 : 0;
}
