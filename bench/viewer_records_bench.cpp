// The viewer window's hand-over paths: posts per second through a
// latest-wins writer whose store is slow (the UI thread's cost of a burst,
// and how few of the burst's records reach the store), and the latency of a
// result box from a job's put (or push) to the window's take.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tarnwick/viewer_records/boxes/box_records.h"
#include "tarnwick/viewer_records/boxes/result_boxes.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tarnwick::dopus;

struct Setting {
    uint64_t value = 0;
    std::string text = std::string(200, 'x');  // about a settings record's size in lines
};

void BM_LatestWriterPostsWithSlowStore(benchmark::State& state) {
    const auto store_time = std::chrono::microseconds(state.range(0));
    auto writes = std::make_shared<std::atomic<int64_t>>(0);
    auto writer = std::make_shared<LatestWriter<Setting>>();
    auto step = [writes, store_time](Setting&) {
        std::this_thread::sleep_for(store_time);
        writes->fetch_add(1);
        return true;
    };
    uint64_t n = 0;
    for (auto _ : state) {
        Setting s;
        s.value = ++n;
        post_latest_counted(writer, std::move(s), step);
    }
    state.SetItemsProcessed(state.iterations());
    while (pending_write_count() != 0 || writer->running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.counters["writes"] = double(writes->load());
}

// From a job's put to the window's take of the record, the window polling
// the slot as its notice would arrive.
void BM_ResultSlotHandOver(benchmark::State& state) {
    SaveBox box;
    std::atomic<int64_t> go{0};
    std::atomic<bool> stop{false};
    std::thread job([&] {
        int64_t seen = 0;
        while (!stop.load()) {
            const int64_t want = go.load();
            if (want == seen) continue;
            seen = want;
            auto note = std::make_unique<SavedNote>();
            note->text = L"Scene saved.";
            box.put(std::move(note));
        }
    });
    int64_t round = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        go.store(++round);
        std::unique_ptr<SavedNote> taken;
        while (!(taken = box.take())) {
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    stop.store(true);
    job.join();
}

// The same through a stack box, every answer kept.
void BM_ResultStackHandOver(benchmark::State& state) {
    AddBox box;
    std::atomic<int64_t> go{0};
    std::atomic<bool> stop{false};
    std::thread job([&] {
        int64_t seen = 0;
        while (!stop.load()) {
            const int64_t want = go.load();
            if (want == seen) continue;
            seen = want;
            auto added = std::make_unique<AddedObject>();
            added->sequence = uint64_t(want);
            box.push(std::move(added));
        }
    });
    int64_t round = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        go.store(++round);
        while (box.take_all().empty()) {
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    stop.store(true);
    job.join();
}

}  // namespace

BENCHMARK(BM_LatestWriterPostsWithSlowStore)->Arg(1000)->Arg(20000)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ResultSlotHandOver)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResultStackHandOver)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
