// parallel_ranges: body(first, end, chunk) over [0, count) cut into one
// contiguous chunk per thread, chunk boundaries on multiples of 8 items (so a
// vectorised body sees whole groups of eight except in the last chunk). The
// chunks run on the calling thread and the process's workers (run_bands) and
// are all done before it returns; callers pick a grain large enough that a
// chunk outweighs handing it to a worker.
//
// Unlike parallel_for_dynamic (base/parallel.h: items handed out from a
// shared counter to whichever thread is free), each chunk here has a fixed
// index, so bodies
// can write per-chunk results into slots the caller merges in chunk order and
// the result does not depend on timing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "tarnwick/base/bands.h"

namespace tarnwick {

// The number of chunks parallel_ranges cuts `count` items into on a machine
// of `hardware` threads (a report of 0 counts as 1).
constexpr uint64_t parallel_range_count(uint64_t count, uint64_t grain, uint64_t hardware) {
    const uint64_t threads = hardware < 1 ? 1 : hardware;
    const uint64_t per_grain = grain == 0 ? count : count / grain;
    return std::min(threads, per_grain < 1 ? uint64_t(1) : per_grain);
}

// First item of chunk i of `chunks` over `count` items.
constexpr uint64_t parallel_range_first(uint64_t count, uint64_t chunks, uint64_t i) {
    const uint64_t blocks = (count + 7) / 8;
    return std::min<uint64_t>(8 * (blocks * i / chunks), count);
}

inline uint64_t parallel_range_threads(uint64_t count, uint64_t grain) {
    return parallel_range_count(count, grain, std::thread::hardware_concurrency());
}

// A chunk no worker takes runs on the calling thread; the first exception a
// body throws is rethrown after every chunk has ended.
// As parallel_ranges on at most `max_threads` threads (0: no cap).
template <typename Body>
void parallel_ranges_capped(uint64_t count, uint64_t grain, uint64_t max_threads, Body&& body) {
    uint64_t chunks = parallel_range_threads(count, grain);
    if (max_threads > 0) chunks = std::min(chunks, max_threads);
    if (chunks <= 1) {
        body(uint64_t{0}, count, uint64_t{0});
        return;
    }
    std::vector<std::exception_ptr> errors(chunks);
    auto run = [&](uint64_t i) {
        try {
            body(parallel_range_first(count, chunks, i), parallel_range_first(count, chunks, i + 1), i);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    run_bands(uint32_t(chunks), [&run](uint32_t i) { run(i); });
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

template <typename Body>
void parallel_ranges(uint64_t count, uint64_t grain, Body&& body) {
    parallel_ranges_capped(count, grain, 0, std::forward<Body>(body));
}

}  // namespace tarnwick
