// The streamed capture's rings and view triple buffer under concurrent
// producers and consumers (this program also runs under ThreadSanitizer):
// every value pushed comes out exactly once, a full ring refuses and an
// empty one answers nothing, and the view consumer never sees a torn or an
// older view than one it already took.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "passes/splat/stream_ring.h"

namespace {

using tarnwick::render::Stream_Ring;
using tarnwick::render::Triple_Buffer;

TEST(StreamRing, FullAndEmptyAtTheCapacity) {
    Stream_Ring<int64_t> ring;
    ring.init(4);
    int64_t v = -1;
    EXPECT_FALSE(ring.pop(v));
    for (int64_t i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(i));
    EXPECT_FALSE(ring.push(99)) << "a full ring takes nothing more";
    // Wrapping round several times keeps the order.
    for (int64_t i = 4; i < 40; ++i) {
        ASSERT_TRUE(ring.pop(v));
        EXPECT_EQ(v, i - 4);
        ASSERT_TRUE(ring.push(i));
    }
    for (int64_t i = 36; i < 40; ++i) {
        ASSERT_TRUE(ring.pop(v));
        EXPECT_EQ(v, i);
    }
    EXPECT_FALSE(ring.pop(v));
}

// Producers and consumers in several shapes; a small ring makes pushes meet
// a full ring and pops an empty one often.
TEST(StreamRing, EveryValueOnceUnderConcurrency) {
    struct Case {
        int producers, consumers;
        int64_t capacity;
    };
    const Case cases[] = {{1, 1, 256}, {4, 1, 256}, {1, 4, 256}, {4, 4, 8}, {3, 5, 2048}};
    constexpr int64_t per_producer = 20000;
    for (const Case& c : cases) {
        Stream_Ring<int64_t> ring;
        ring.init(c.capacity);
        const int64_t total = per_producer * c.producers;
        std::vector<std::atomic<int>> seen(static_cast<size_t>(total));
        std::atomic<int64_t> taken{0};
        std::vector<std::thread> threads;
        for (int p = 0; p < c.producers; ++p)
            threads.emplace_back([&, p] {
                for (int64_t i = 0; i < per_producer; ++i)
                    while (!ring.push(p * per_producer + i)) std::this_thread::yield();
            });
        for (int k = 0; k < c.consumers; ++k)
            threads.emplace_back([&] {
                int64_t v;
                while (taken.load() < total) {
                    if (ring.pop(v)) {
                        seen[size_t(v)].fetch_add(1);
                        taken.fetch_add(1);
                    } else {
                        std::this_thread::yield();
                    }
                }
            });
        for (std::thread& t : threads) t.join();
        int64_t wrong = 0;
        for (const std::atomic<int>& s : seen) wrong += s.load() != 1;
        EXPECT_EQ(wrong, 0) << c.producers << " producers, " << c.consumers << " consumers, capacity "
                            << c.capacity;
        int64_t v;
        EXPECT_FALSE(ring.pop(v));
    }
}

struct View {
    int64_t serial = 0;
    int64_t check[11] = {};
};

TEST(StreamRing, TripleBufferHandsOnlyWholeNewerViews) {
    Triple_Buffer<View> views;
    View none;
    EXPECT_FALSE(views.take(none)) << "nothing published yet";
    constexpr int64_t last = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int64_t s = 1; s <= last; ++s) {
            View v;
            v.serial = s;
            std::fill(std::begin(v.check), std::end(v.check), s * 7);
            views.publish(v);
        }
        done.store(true);
    });
    int64_t newest = 0, torn = 0, backwards = 0;
    for (;;) {
        const bool finished = done.load();
        View v;
        if (views.take(v)) {
            for (int64_t c : v.check) torn += c != v.serial * 7;
            backwards += v.serial <= newest;
            newest = v.serial;
        } else if (finished) {
            break;
        }
    }
    producer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(newest, last) << "the last view published is the last taken";
}

}  // namespace
