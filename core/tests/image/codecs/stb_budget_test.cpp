/*
 * Drives the stb allocation hooks against a per-thread byte budget that StbBudgetScope sets: one
 * block is charged, resized, refused further growth and freed, then scopes are nested and a second
 * thread looks at its own budget.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "image/codecs/stb_budget.h"

using namespace tarnwick;

namespace {

TEST(StbBudget, HooksChargeAndRefuseAgainstTheLimit) {
    StbBudgetScope scope(1000);
    void* a = stb_budget_malloc(600);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(stb_budget().in_use, 600u);
    // 600 + 401 is one byte over; the refusal sets the flag but charges nothing.
    EXPECT_EQ(stb_budget_malloc(401), nullptr);
    EXPECT_TRUE(stb_budget().over_budget);
    EXPECT_EQ(stb_budget().in_use, 600u);

    std::memset(a, 0x5A, 600);
    // The new size replaces the old charge; added to it, 1600 would be over the limit.
    void* b = stb_budget_realloc(a, 1000);  // 600 -> 1000: exactly the limit
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(b)[599], 0x5A);
    EXPECT_EQ(stb_budget().in_use, 1000u);
    EXPECT_EQ(stb_budget_realloc(b, 1001), nullptr);  // refused, old block intact
    EXPECT_EQ(static_cast<uint8_t*>(b)[0], 0x5A);
    void* c = stb_budget_realloc(b, 10);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(stb_budget().in_use, 10u);
    stb_budget_free(c);
    stb_budget_free(nullptr);
    EXPECT_EQ(stb_budget().in_use, 0u);
    EXPECT_EQ(stb_budget_malloc(SIZE_MAX), nullptr);
}

TEST(StbBudget, ScopesNestAndThreadsKeepTheirOwn) {
    {
        StbBudgetScope outer(100);
        void* held = stb_budget_malloc(50);
        {
            StbBudgetScope inner(0);  // no limit
            // The inner scope counts alone: 1 MiB passes though the outer limit is 100.
            void* big = stb_budget_malloc(1 << 20);
            ASSERT_NE(big, nullptr);
            EXPECT_EQ(stb_budget().in_use, uint64_t(1) << 20);
            stb_budget_free(big);
            std::thread([] {
                EXPECT_EQ(stb_budget().limit, 0u);
                EXPECT_EQ(stb_budget().in_use, 0u);
            }).join();
        }
        // Leaving the inner scope brings back the outer limit and its 50 bytes still held.
        EXPECT_EQ(stb_budget().limit, 100u);
        EXPECT_EQ(stb_budget().in_use, 50u);
        EXPECT_FALSE(stb_budget().over_budget);
        stb_budget_free(held);
    }
    EXPECT_EQ(stb_budget().limit, 0u);
}

}  // namespace
