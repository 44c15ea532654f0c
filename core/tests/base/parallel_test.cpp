#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tarnwick/base/parallel.h"
#include "tarnwick/base/thread_pool.h"

using namespace tarnwick;

TEST(Parallel, ThreadCounts) {
    EXPECT_EQ(parallel_thread_count(65535, 8), 1u);
    EXPECT_EQ(parallel_thread_count(65536, 8), 4u);
    EXPECT_EQ(parallel_thread_count(100000, 2), 2u);
    EXPECT_EQ(parallel_thread_count(1u << 30, 1), 1u);
    EXPECT_EQ(parallel_thread_count(1u << 30, 0), 1u);
    EXPECT_EQ(parallel_thread_count(1u << 30, 16), 16u);
}

TEST(Parallel, ChunksCoverTheRangeOnce) {
    for (uint64_t n : {0ull, 1ull, 65535ull, 65536ull, 100001ull, 1000003ull}) {
        std::mutex m;
        std::vector<std::pair<uint64_t, uint64_t>> chunks;
        const auto caller = std::this_thread::get_id();
        bool first_on_caller = false;
        parallel_for(n, [&](uint64_t a, uint64_t b) {
            std::lock_guard lock(m);
            chunks.emplace_back(a, b);
            if (a == 0 && std::this_thread::get_id() == caller) first_on_caller = true;
        });
        std::sort(chunks.begin(), chunks.end());
        uint64_t next = 0;
        for (auto [a, b] : chunks) {
            EXPECT_EQ(a, next);
            next = b;
        }
        EXPECT_EQ(next, n);
        EXPECT_TRUE(first_on_caller);
        if (n < 65536) {
            EXPECT_EQ(chunks.size(), 1u);
        }
    }
    std::vector<uint8_t> src(300000), dst(300000);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    parallel_copy(dst.data(), src.data(), src.size());
    EXPECT_EQ(src, dst);
}

namespace {

// Sums i over [0, n) through parallel_for, each chunk adding its own part.
uint64_t parallel_sum(uint64_t n) {
    std::atomic<uint64_t> sum{0};
    parallel_for(n, [&](uint64_t a, uint64_t b) {
        uint64_t part = 0;
        for (uint64_t i = a; i < b; ++i) part += i;
        sum += part;
    });
    return sum;
}

constexpr uint64_t sum_below(uint64_t n) { return n * (n - 1) / 2; }

}  // namespace

// The shared-counter loop: every item once at any count, a chunk of 0 as 1,
// and a body's exception back at the caller.
TEST(Parallel, DynamicCoversEveryItemOnceAndRethrows) {
    for (uint64_t count : {0ull, 1ull, 15ull, 16ull, 17ull, 1000ull}) {
        std::vector<std::atomic<int>> seen(count);
        parallel_for_dynamic(count, 16, [&](uint64_t i) { seen[i].fetch_add(1); });
        for (uint64_t i = 0; i < count; ++i) EXPECT_EQ(seen[i].load(), 1) << count << " " << i;
    }
    // A body that throws: every started worker is joined, and the first
    // exception comes back to the caller.
    std::atomic<uint64_t> ran{0};
    EXPECT_THROW(parallel_for_dynamic(10000, 1,
                                      [&](uint64_t i) {
                                          ran.fetch_add(1);
                                          if (i % 7 == 3) throw std::runtime_error("body");
                                      }),
                 std::runtime_error);
    EXPECT_GE(ran.load(), 1u);
    std::atomic<uint64_t> sum{0};
    parallel_for_dynamic(100, 0, [&](uint64_t i) { sum.fetch_add(i); });  // a chunk of 0 counts as 1
    EXPECT_EQ(sum, 4950u);
}

// A call from within a chunk (on a worker or the caller) finishes: the inner
// call's chunks run on whoever is free, its caller included.
TEST(Parallel, NestedCallsFinish) {
    constexpr uint64_t outer = 1 << 20, inner = 1 << 18;
    std::atomic<uint64_t> chunks{0}, wrong{0};
    parallel_for(outer, [&](uint64_t, uint64_t) {
        ++chunks;
        parallel_for(inner, [&](uint64_t, uint64_t) {
            if (parallel_sum(inner) != sum_below(inner)) ++wrong;
        });
    });
    EXPECT_EQ(chunks.load(), parallel_thread_count(outer, std::thread::hardware_concurrency()));
    EXPECT_EQ(wrong.load(), 0u);
}

// Many threads calling at once each get all their chunks, once.
TEST(Parallel, ManyCallersAtOnce) {
    constexpr uint64_t n = 300001;
    std::atomic<uint32_t> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t)
        callers.emplace_back([&] {
            for (int k = 0; k < 40; ++k)
                if (parallel_sum(n) != sum_below(n)) ++wrong;
        });
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(wrong.load(), 0u);
}

// The workers are made once and kept: more calls start no more of them.
TEST(Parallel, WorkersAreKept) {
    parallel_sum(1 << 22);
    const uint32_t workers = pool_worker_count();
    EXPECT_LE(workers, std::max(1u, std::thread::hardware_concurrency()));
    for (int k = 0; k < 50; ++k) parallel_sum(1 << 20);
    EXPECT_EQ(pool_worker_count(), workers);
}

TEST(Parallel, PoolTasksRunOnceEach) {
    for (uint32_t count : {0u, 1u, 2u, 7u, 64u, 1000u}) {
        std::vector<std::atomic<uint32_t>> runs(count);
        run_pool_tasks(count, [](void* c, uint32_t i) { ++(*static_cast<std::vector<std::atomic<uint32_t>>*>(c))[i]; },
                       &runs);
        for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1u) << count << " tasks, task " << i;
    }
}

// The process ends while the workers wait for work, and while one of them is
// busy with a submitted task that never finishes: neither holds up the exit
// (the program's end waits for the busy one only up to its limit).
TEST(ParallelDeathTest, ExitIsNotHeldUp) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            parallel_sum(1 << 22);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            static std::atomic<bool> running{false};
            submit_pool_task(
                [](void*) {
                    running = true;
                    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                },
                nullptr);
            while (!running) std::this_thread::yield();
            parallel_sum(1 << 22);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

// A release ends the waiting workers at once, long before their idle time;
// work after it starts new ones.
TEST(Parallel, ReleasedWorkersEndAtOnceAndWorkStillRuns) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: parallel_for runs inline";
    EXPECT_EQ(parallel_sum(1 << 22), sum_below(1 << 22));
    ASSERT_GT(pool_worker_count(), 0u);
    release_idle_pool_workers();
    for (int i = 0; i < 500 && pool_worker_count() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool_worker_count(), 0u) << "the idle time is " << WORKER_IDLE_EXIT_MS << " ms";
    EXPECT_EQ(parallel_sum(1 << 22), sum_below(1 << 22));
    EXPECT_GT(pool_worker_count(), 0u);
}

// Workers left idle end, and work that comes as they end is still done: by
// new workers, or by the caller.
TEST(Parallel, IdleWorkersEndAndWorkStillRuns) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: parallel_for runs inline";
    set_pool_idle_exit_ms(20);
    EXPECT_EQ(parallel_sum(1 << 22), sum_below(1 << 22));
    for (int i = 0; i < 1000 && pool_worker_count() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool_worker_count(), 0u);
    for (int k = 0; k < 30; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + k % 11));
        EXPECT_EQ(parallel_sum(1 << 20), sum_below(1 << 20));
        struct Flag {
            std::mutex m;
            std::condition_variable cv;
            bool ran = false;
        } flag;
        ASSERT_TRUE(submit_pool_task(
            [](void* c) {
                Flag& f = *static_cast<Flag*>(c);
                std::lock_guard lock(f.m);
                f.ran = true;
                f.cv.notify_all();
            },
            &flag));
        std::unique_lock lock(flag.m);
        EXPECT_TRUE(flag.cv.wait_for(lock, std::chrono::seconds(20), [&] { return flag.ran; })) << k;
    }
    set_pool_idle_exit_ms(WORKER_IDLE_EXIT_MS);
}

namespace {

// A thread_local each worker that ran a task holds: its destructor runs only
// as the worker's thread itself ends.
std::atomic<uint32_t> g_threads_ended{0};
struct EndsWithItsThread {
    bool touched = false;
    ~EndsWithItsThread() {
        if (touched) g_threads_ended.fetch_add(1);
    }
};

}  // namespace

// Ending the workers returns once their threads are gone, not only their
// loops: the waiting ones at once, a busy one only after its task returned;
// work after the end starts workers again.
TEST(Parallel, EndedWorkersHaveLeftTheirThreads) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one hardware thread: no workers start";
    ASSERT_TRUE(end_pool_workers(20000));
    g_threads_ended = 0;
    struct Seen {
        std::mutex m;
        std::vector<std::thread::id> workers;
        std::thread::id caller = std::this_thread::get_id();
    } seen;
    // Tasks long enough for several workers to take some.
    run_pool_tasks(64, [](void* c, uint32_t) {
        Seen& s = *static_cast<Seen*>(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (std::this_thread::get_id() == s.caller) return;
        thread_local EndsWithItsThread mark;
        mark.touched = true;
        std::lock_guard hold(s.m);
        if (std::find(s.workers.begin(), s.workers.end(), std::this_thread::get_id()) == s.workers.end())
            s.workers.push_back(std::this_thread::get_id());
    }, &seen);
    ASSERT_FALSE(seen.workers.empty()) << "no worker took a task";
    EXPECT_TRUE(end_pool_workers(20000));
    EXPECT_EQ(pool_worker_count(), 0u);
    EXPECT_EQ(g_threads_ended.load(), seen.workers.size()) << "a worker's thread had not ended";

    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool started = false, open = false;
    } gate;
    ASSERT_TRUE(submit_pool_task(
        [](void* c) {
            Gate& g = *static_cast<Gate*>(c);
            std::unique_lock lock(g.m);
            g.started = true;
            g.cv.notify_all();
            g.cv.wait(lock, [&] { return g.open; });
        },
        &gate));
    {
        std::unique_lock lock(gate.m);
        ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(20), [&] { return gate.started; }));
    }
    EXPECT_FALSE(end_pool_workers(100)) << "the end did not wait for the busy worker";
    EXPECT_EQ(pool_worker_count(), 1u);
    {
        std::lock_guard lock(gate.m);
        gate.open = true;
    }
    gate.cv.notify_all();
    EXPECT_TRUE(end_pool_workers(20000));
    EXPECT_EQ(pool_worker_count(), 0u);
    EXPECT_EQ(parallel_sum(1 << 22), sum_below(1 << 22));
    EXPECT_GT(pool_worker_count(), 0u);
}
