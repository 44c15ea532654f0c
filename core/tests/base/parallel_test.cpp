#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tarnwick/base/parallel.h"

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
