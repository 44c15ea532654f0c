/*
 * Keeps two independent process-wide sums in atomics, so threads can add and read without a lock.
 */
#include "viewer_window/inspection/close_timings.h"

#include <atomic>

namespace tarnwick::dopus {
namespace {

std::atomic<uint64_t> g_pacer_shutdown_ns{0}, g_close_flush_ns{0};

uint64_t nanoseconds(std::chrono::steady_clock::duration spent) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count();
    // A negative duration counts as 0; cast to unsigned it would add a huge value.
    return ns > 0 ? uint64_t(ns) : 0;
}

}  // namespace

void add_pacer_shutdown_time(std::chrono::steady_clock::duration spent) {
    // Relaxed order is enough, as the sum publishes no other data.
    g_pacer_shutdown_ns.fetch_add(nanoseconds(spent), std::memory_order_relaxed);
}

void add_close_flush_time(std::chrono::steady_clock::duration spent) {
    g_close_flush_ns.fetch_add(nanoseconds(spent), std::memory_order_relaxed);
}

uint64_t pacer_shutdown_ns() { return g_pacer_shutdown_ns.load(std::memory_order_relaxed); }
uint64_t close_flush_ns() { return g_close_flush_ns.load(std::memory_order_relaxed); }

}  // namespace tarnwick::dopus
