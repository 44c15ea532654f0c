/*
 * Drives the process-wide memory figures: the device budget, the texture ceiling taken from it,
 * the budget listener and the host memory. The state outlives a test, so each test resets it at
 * its start and at its end.
 */
#include <gtest/gtest.h>

#include "tarnwick/base/sys.h"
#include "tarnwick/base/vram.h"

using namespace tarnwick;

namespace {
uint64_t g_heard = 0;
int g_calls = 0;
void listener(uint64_t b) {
    g_heard = b;
    ++g_calls;
}
constexpr uint64_t MiB = 1'048'576;
}  // namespace

TEST(Vram, CeilingsAndListener) {
    reset_vram_state();
    EXPECT_EQ(viewer_texture_ceiling(), 256 * MiB);
    set_vram_budget_listener(&listener);
    // Zeroed after registering, so the count covers the budget changes alone.
    g_calls = 0;
    // No single ratio fits: 1024 is a sixth of 6144, 128 a quarter of 512.
    const std::pair<uint64_t, uint64_t> cases[] = {
        {6144 * MiB, 1024 * MiB}, {512 * MiB, 128 * MiB}, {24576 * MiB, 2048 * MiB}};
    for (const auto& [budget, ceiling] : cases) {
        set_device_vram_budget(budget);
        EXPECT_EQ(viewer_texture_ceiling(), ceiling);
        EXPECT_EQ(g_heard, budget);
    }
    set_device_vram_budget(24576 * MiB);  // the same again: no call
    EXPECT_EQ(g_calls, 3);
    // An offer does not replace a budget already set.
    EXPECT_FALSE(offer_device_vram_budget(64 * MiB));
    EXPECT_EQ(device_vram_budget(), 24576 * MiB);
    reset_vram_state();
    EXPECT_EQ(vram_budget_listener(), &listener);
    EXPECT_FALSE(offer_device_vram_budget(0));
    EXPECT_TRUE(offer_device_vram_budget(64 * MiB));
    // The accepted offer did not call the listener.
    EXPECT_EQ(g_calls, 3);
    set_host_memory(123);
    EXPECT_EQ(host_memory(), 123u);
    // A reset keeps the listener, so it is removed by hand.
    set_vram_budget_listener(nullptr);
    reset_vram_state();
    EXPECT_EQ(host_memory(), 0u);
}

TEST(Vram, RecordsTheMachinesMemory) {
    tarnwick::reset_vram_state();
    tarnwick::record_host_memory();
    // Any machine that runs the tests has more than 256 MiB and the answer
    // is the system's own figure.
    EXPECT_GT(tarnwick::host_memory(), uint64_t(256) << 20);
    EXPECT_EQ(tarnwick::host_memory(), tarnwick::sys_total_memory());
    tarnwick::reset_vram_state();
}
