#include "scene/parallel_chunks.h"

#include <algorithm>
#include <atomic>

#include "tarnwick/base/bands.h"
#include "tarnwick/base/sys.h"

namespace tarnwick {

void parallel_chunks(size_t n, size_t max_workers, size_t chunks_per_worker,
                     const std::function<void(size_t, size_t)>& work) {
    if (n == 0) return;
    const size_t workers = std::min({size_t(std::max(1u, sys_hardware_threads())), max_workers, n});
    if (workers < 2) {
        work(0, n);
        return;
    }
    const size_t per_worker = std::max<size_t>(1, chunks_per_worker);
    const size_t chunks = per_worker >= n / workers + 1 ? n : std::min(n, workers * per_worker);
    std::atomic<size_t> next{0};
    auto run = [&] {
        for (;;) {
            const size_t c = next.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunks) return;
            // Chunk c covers [n c / chunks, n (c + 1) / chunks), computed without overflow.
            const size_t begin = c * (n / chunks) + std::min(c, n % chunks);
            const size_t end = begin + n / chunks + (c < n % chunks ? 1 : 0);
            work(begin, end);
        }
    };
    // Each band takes chunks until none is left: a band that starts late
    // finds the others' leftovers or nothing.
    run_bands(uint32_t(workers), [&run](uint32_t) { run(); });
}

}  // namespace tarnwick
