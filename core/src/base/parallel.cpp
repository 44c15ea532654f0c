/*
 * Splits copies and loops over several threads. parallel_copy gives each band its own byte range,
 * while parallel_for_dynamic lets workers draw chunks of indexes from a shared counter, which
 * evens out bodies of unequal cost. The first exception stops further chunks and is rethrown to
 * the caller.
 */
#include "tarnwick/base/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace tarnwick {

void parallel_copy(void* destination, const void* source, uint64_t bytes) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    parallel_for(bytes, [d, s](uint64_t first, uint64_t end) {
        if (end > first) std::memcpy(d + first, s + first, end - first);
    });
}


void parallel_for_dynamic(uint64_t count, uint64_t chunk, const std::function<void(uint64_t)>& body,
                          uint64_t max_threads) {
    if (count == 0) return;
    if (chunk == 0) chunk = 1;
    uint64_t hardware = std::max<uint64_t>(std::thread::hardware_concurrency(), 1);
    if (max_threads > 0) hardware = std::min(hardware, max_threads);
    // No more threads than chunks: 10 indexes in chunks of 4 make (10 + 3) / 4 = 3.
    const uint64_t threads = std::min(hardware, (count + chunk - 1) / chunk);
    std::atomic<uint64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr first_error;
    std::mutex error_mutex;
    auto worker = [&] {
        try {
            // Checked between chunks only, so after a failure the other workers still finish the
            // chunk they hold.
            while (!failed.load(std::memory_order_relaxed)) {
                // The atomic add makes each start unique, so no index runs twice.
                const uint64_t start = next.fetch_add(chunk);
                if (start >= count) break;
                const uint64_t end = std::min(start + chunk, count);
                for (uint64_t i = start; i < end; ++i) body(i);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(error_mutex);
            if (!first_error) first_error = std::current_exception();
            failed.store(true);
        }
    };
    run_bands(uint32_t(threads), [&worker](uint32_t) { worker(); });
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace tarnwick
