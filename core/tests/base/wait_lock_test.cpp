// The lock the detached jobs of one kind share: no two holders at once,
// however many threads contend and however they take it; try_lock's answer
// in each state; a waiter sleeping in lock goes on when the holder frees it.
#include "tarnwick/base/wait_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {
namespace {

TEST(WaitLock, HoldersNeverOverlap) {
    struct Case {
        const char* name;
        int lockers;  // threads that sleep in lock()
        int trying;   // threads that take it only through try_lock()
        int rounds;   // holds per thread
    };
    const Case cases[] = {
        {"two lockers hand it back and forth", 2, 0, 20000},
        {"six lockers", 6, 0, 2000},
        {"lockers and triers", 3, 3, 2000},
        {"twelve lockers", 12, 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitLock lock;
        int64_t counter = 0;  // not atomic: only the lock guards it
        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        auto hold = [&] {
            if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
            ++counter;
            inside.fetch_sub(1);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < c.lockers; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < c.rounds; ++i) {
                    std::lock_guard<WaitLock> held(lock);
                    hold();
                }
            });
        for (int t = 0; t < c.trying; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < c.rounds;) {
                    if (!lock.try_lock()) {
                        std::this_thread::yield();
                        continue;
                    }
                    hold();
                    lock.unlock();
                    ++i;
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(counter, int64_t(c.lockers + c.trying) * c.rounds);
        EXPECT_TRUE(lock.try_lock());  // left free
        lock.unlock();
    }
}

TEST(WaitLock, TryLockAnswers) {
    enum class Holder { none, this_thread, other_thread };
    struct Case {
        const char* name;
        Holder holder;
        bool freed_first;  // the holder frees it before the try
        bool taken;
    };
    const Case cases[] = {
        {"free", Holder::none, false, true},
        {"held by this thread (not recursive)", Holder::this_thread, false, false},
        {"held by another thread", Holder::other_thread, false, false},
        {"freed by this thread", Holder::this_thread, true, true},
        {"freed by another thread", Holder::other_thread, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaitLock lock;
        if (c.holder == Holder::this_thread) {
            lock.lock();
            if (c.freed_first) lock.unlock();
        } else if (c.holder == Holder::other_thread) {
            std::thread([&] {
                lock.lock();
                if (c.freed_first) lock.unlock();
            }).join();
        }
        EXPECT_EQ(lock.try_lock(), c.taken);
    }
}

// The waiter is shut out while the lock is held and goes on once it is
// freed: a wake lost between its look at the flag and its sleep would
// leave it asleep with the lock free.
TEST(WaitLock, AWaiterGoesOnWhenTheHolderFrees) {
    for (int round = 0; round < 200; ++round) {
        WaitLock lock;
        std::atomic<bool> took{false};
        lock.lock();
        std::thread waiter([&] {
            std::lock_guard<WaitLock> held(lock);
            took.store(true);
        });
        if (round == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(took.load());
        }
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        while (!took.load() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool went_on = took.load();
        // A waiter left asleep is let go: a second wake finds the flag free.
        if (!went_on) lock.unlock();
        waiter.join();
        ASSERT_TRUE(went_on) << "round " << round;
    }
}

}  // namespace
}  // namespace tarnwick
