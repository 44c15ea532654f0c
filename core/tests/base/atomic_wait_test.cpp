// Two threads hand a count back and forth, each waiting for the other's
// store and waking it after its own. A wake lost between a waiter's look at
// the value and its sleep stops the pair for good: std::atomic's wait and
// notify in the mingw-w64 build stopped it within 100,000 hand-overs, every
// run under wine.
#include "tarnwick/base/atomic_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace tarnwick {
namespace {

TEST(AtomicWait, AHandOverIsNeverMissed) {
    constexpr uint32_t rounds = 100000;
    std::atomic<uint32_t> turn{0};
    std::atomic<bool> stop{false};
    auto player = [&](uint32_t first) {
        for (uint32_t t = first; t < rounds && !stop.load(); t += 2) {
            if (t > 0) wait_while_equal(turn, t - 1);
            turn.store(t + 1);
            wake_waiters(turn);
        }
    };
    std::thread a(player, 0), b(player, 1);
    // Stalled: the count stood still for five seconds.
    uint32_t seen = 0;
    auto moved = std::chrono::steady_clock::now();
    while (turn.load() < rounds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const uint32_t now = turn.load(); now != seen) {
            seen = now;
            moved = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - moved > std::chrono::seconds(5)) {
            break;
        }
    }
    const uint32_t reached = turn.load();
    // A stalled pair is let go: a value no player waits on ends both waits.
    stop.store(true);
    turn.store(rounds + 2);
    wake_waiters(turn);
    a.join();
    b.join();
    EXPECT_EQ(reached, rounds);
}

// Waking one value leaves a waiter on another waiting, also when the two
// share a bucket (256 bytes apart they do): it is woken, looks again and
// sleeps on; it goes on once its own value changes.
TEST(AtomicWait, AWakeOfOneValueLeavesAnotherWaiting) {
    std::atomic<int> cells[65] = {};
    std::atomic<int>& left = cells[0];
    std::atomic<int>& right = cells[64];
    std::atomic<bool> right_done{false};
    std::thread waiter([&] {
        wait_while_equal(right, 0);
        right_done.store(true);
    });
    for (int i = 1; i <= 50; ++i) {
        left.store(i);
        wake_waiters(left);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(right_done.load());
    right.store(1);
    wake_waiters(right);
    waiter.join();
    EXPECT_TRUE(right_done.load());
}

}  // namespace
}  // namespace tarnwick
