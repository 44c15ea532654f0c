// What closing viewer windows has cost the process so far, as the state
// query reports it: the steady-clock time spent shutting the windows' frame
// pacers down and the time spent in the close-time flush of the settings
// and per-file records, each a 64-bit nanosecond sum over every window
// closed. Any thread may add or read.
#pragma once

#include <chrono>
#include <cstdint>

namespace tarnwick::dopus {

void add_pacer_shutdown_time(std::chrono::steady_clock::duration spent);
void add_close_flush_time(std::chrono::steady_clock::duration spent);

uint64_t pacer_shutdown_ns();
uint64_t close_flush_ns();

// Runs `step` and adds the time it took to `add`.
template <typename Step>
void timed_close_step(void (*add)(std::chrono::steady_clock::duration), Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    add(std::chrono::steady_clock::now() - start);
}

}  // namespace tarnwick::dopus
