// The program's end runs the stops its layers added, the latest first, each
// with what is left of the limit, and then ends the pool's workers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tarnwick/base/program_end.h"
#include "tarnwick/base/thread_pool.h"

using namespace tarnwick;

namespace {

std::string g_order;
uint32_t g_first_limit = 0;
bool g_second_ends = true;

bool first_stop(uint32_t limit_ms) {
    g_order += "first ";
    g_first_limit = limit_ms;
    return true;
}

bool second_stop(uint32_t) {
    g_order += "second ";
    return g_second_ends;
}

}  // namespace

TEST(ProgramEnd, RunsTheStopsLatestFirstAndSaysWhetherAllEnded) {
    add_thread_stop(&first_stop);
    add_thread_stop(&second_stop);
    add_thread_stop(&first_stop);  // once each
    add_thread_stop(nullptr);

    const struct {
        const char* name;
        bool second_ends;
        bool ended;
    } cases[] = {
        {"every stop ends its threads", true, true},
        {"one stop is left with threads", false, false},
    };
    for (const auto& c : cases) {
        g_order.clear();
        g_first_limit = 0;
        g_second_ends = c.second_ends;
        EXPECT_EQ(end_program_threads(60000), c.ended) << c.name;
        EXPECT_EQ(g_order, "second first ") << c.name;
        EXPECT_GT(g_first_limit, 0u) << c.name;
        EXPECT_LE(g_first_limit, 60000u) << c.name;
        EXPECT_EQ(pool_worker_count(), 0u) << c.name;
    }
    // The program's own exit runs them again.
    g_second_ends = true;
}
