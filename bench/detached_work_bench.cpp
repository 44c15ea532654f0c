// Job start latency of detached work: from the call to the closure running
// on its thread, through a thread of its own and through the fallback path
// (the POSIX body's stand-in for the system pool). Natively this times the
// portable body; the Windows body's figure is the probe's --bench.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"

namespace {

using Clock = std::chrono::steady_clock;

void start_latency(benchmark::State& state, uint32_t faults) {
    // The fallback's WARN line is not what is timed.
    tarnwick::set_log_threshold(tarnwick::log_error);
    tarnwick::set_detached_faults(faults);
    for (auto _ : state) {
        std::atomic<int64_t> started_ns{0};
        const Clock::time_point t0 = Clock::now();
        tarnwick::run_detached([&started_ns, t0] {
            started_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count() + 1);
        });
        while (started_ns.load() == 0) {
        }
        state.SetIterationTime(double(started_ns.load()) * 1e-9);
    }
    tarnwick::set_detached_faults(0);
}

void BM_DetachedJobStart(benchmark::State& state) { start_latency(state, 0); }
void BM_DetachedJobStartFallback(benchmark::State& state) {
    start_latency(state, tarnwick::detached_fault_thread);
}

}  // namespace

BENCHMARK(BM_DetachedJobStart)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetachedJobStartFallback)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
