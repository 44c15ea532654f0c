// parallel_for: cuts [0, n) into equal contiguous chunks, runs the first on
// the calling thread and the others on the process's workers (thread_pool.h;
// the caller runs those no worker has begun by the time its own is done),
// and returns when all have finished. Below 65536 items, or when every
// thread would get fewer than 16384 items, it runs inline.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

#include "tarnwick/base/bands.h"

namespace tarnwick {

inline constexpr uint64_t PARALLEL_INLINE_BELOW = 65536;
inline constexpr uint64_t PARALLEL_MIN_PER_THREAD = 16384;

// The number of threads parallel_for uses for n items on a machine that
// reports `hardware` threads (1 means inline).
constexpr uint64_t parallel_thread_count(uint64_t n, uint64_t hardware) {
    uint64_t threads = hardware <= 1 ? 1 : hardware;
    if (n < PARALLEL_INLINE_BELOW) return 1;
    threads = std::min(threads, n / PARALLEL_MIN_PER_THREAD);
    return threads <= 1 ? 1 : threads;
}

// `f(first, end)` for every chunk, the same chunks whoever runs them; f must
// not throw. Safe to call from within f (the inner call's chunks may all run
// on the thread that makes it) and from many threads at once.
template <typename F>
void parallel_for(uint64_t n, F&& f) {
    const uint64_t threads = parallel_thread_count(n, std::thread::hardware_concurrency());
    if (threads <= 1) {
        f(uint64_t{0}, n);
        return;
    }
    const uint64_t chunk = (n + threads - 1) / threads;
    // With the chunk rounded up the last chunks can be empty: only those
    // that hold items are run.
    const uint64_t count = (n + chunk - 1) / chunk;
    run_bands(uint32_t(count), [&f, n, chunk](uint32_t i) {
        const uint64_t start = chunk * i;
        f(start, std::min(start + chunk, n));
    });
}

// parallel_for_dynamic: for a few heavy items (bones, frames, searches)
// rather than many light ones. body(i) for every i in [0, count), at any
// count (no inline threshold), handed out from one shared counter in chunks
// of `chunk` to whichever thread is free, so which thread runs an item
// depends on timing; the bodies may throw. The items go to up to
// one thread per hardware thread: the calling thread and the process's
// workers (run_bands; a report of 0 threads counts as 1, a worker that
// cannot start leaves fewer). It returns once every chunk is done; the first
// exception a body throws is rethrown after that. `max_threads` caps the
// threads (0: no cap).
void parallel_for_dynamic(uint64_t count, uint64_t chunk, const std::function<void(uint64_t)>& body,
                          uint64_t max_threads = 0);

// parallel_for over the bytes, each chunk a plain memcpy.
void parallel_copy(void* destination, const void* source, uint64_t bytes);

}  // namespace tarnwick
