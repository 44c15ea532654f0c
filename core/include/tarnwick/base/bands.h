// run_bands: f(band) for band 0 .. n-1 on the process's workers
// (thread_pool.h), band 0 on the calling thread first; the caller runs
// whichever bands no worker has begun by the time its own is done, and it
// returns when all have finished. So a call from a worker, from within f or
// from many threads at once never waits on a worker that is not coming, and
// a worker that cannot be started only means fewer hands: every band runs.
// Bands may run one after another on one thread, so a band must never wait
// for another.
#pragma once

#include <cstdint>
#include <type_traits>

#include "tarnwick/base/thread_pool.h"

namespace tarnwick {

// `f(band)` for band 0 .. n-1; f must not throw. With n of 1 or less, f(0)
// runs on the calling thread.
template <typename F>
void run_bands(uint32_t n, F&& f) {
    if (n <= 1) {
        f(uint32_t{0});
        return;
    }
    using Body = std::remove_reference_t<F>;
    run_pool_tasks(n, [](void* context, uint32_t band) { (*static_cast<Body*>(context))(band); },
                   const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace tarnwick
