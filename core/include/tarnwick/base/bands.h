// run_bands: band 0 .. n-2 each on a short-lived thread of its own, the last
// band on the calling thread, then all are joined. A thread that cannot be
// started does not end the process: its band runs on the calling thread
// instead, so the work is done in any case.
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace tarnwick {

// `f(band)` for band 0 .. n-1; f must not throw. With n of 1 or less, f(0)
// runs on the calling thread.
template <typename F>
void run_bands(uint32_t n, F&& f) {
    if (n <= 1) {
        f(uint32_t{0});
        return;
    }
    std::vector<std::thread> workers;
    try {
        workers.reserve(n - 1);
    } catch (...) {
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        try {
            workers.emplace_back([&f, i] { f(i); });
        } catch (const std::system_error&) {
            f(i);
        } catch (const std::bad_alloc&) {
            f(i);
        }
    }
    f(n - 1);
    for (std::thread& worker : workers) worker.join();
}

}  // namespace tarnwick
