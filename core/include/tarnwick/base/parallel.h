// parallel_for: cuts [0, n) into equal contiguous chunks, runs all but the
// first on short-lived threads and the first on the calling thread, and
// returns when all have finished. Below 65536 items, or when every thread
// would get fewer than 16384 items, it runs inline.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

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

// `f(first, end)` for every chunk; f must not throw. When a thread cannot be
// started, the system error propagates after the started threads are joined.
template <typename F>
void parallel_for(uint64_t n, F&& f) {
    const uint64_t threads = parallel_thread_count(n, std::thread::hardware_concurrency());
    if (threads <= 1) {
        f(uint64_t{0}, n);
        return;
    }
    const uint64_t chunk = (n + threads - 1) / threads;
    std::vector<std::jthread> workers;
    workers.reserve(threads - 1);
    for (uint64_t i = 1; i < threads; ++i) {
        const uint64_t start = chunk * i;
        const uint64_t end = std::min(start + chunk, n);
        if (start >= end) break;
        workers.emplace_back([&f, start, end] { f(start, end); });
    }
    f(uint64_t{0}, std::min(chunk, n));
    for (std::jthread& worker : workers) worker.join();
}

// parallel_for over the bytes, each chunk a plain memcpy.
void parallel_copy(void* destination, const void* source, uint64_t bytes);

}  // namespace tarnwick
