/*
 * Checks how a mesh budget turns a machine's memory and a viewer or background mode into byte
 * limits, and the exact text it gives when a model goes over one. A check returns an empty string
 * to admit and a sentence to refuse, so whole strings are compared. Background budgets also draw
 * admitted bytes from a pool shared between them, so the pool test swaps that pool's limit and
 * puts it back.
 */
#include <gtest/gtest.h>

#include "tarnwick/scene/mesh_budget.h"

using namespace tarnwick;

namespace {
constexpr uint64_t MiB = 1ull << 20, GiB = 1ull << 30;
}

TEST(MeshBudget, ViewerLimitsFromTheMachine) {
    MeshBudget unknown(true, 0, MeshBudgetMemory{0, 0});
    EXPECT_EQ(unknown.texture_limit(), 256 * MiB);
    EXPECT_EQ(unknown.working_limit(), 768 * MiB);
    // The expected texture limit is a sixth of device memory: 8,589,934,592 / 6 = 1,431,655,765,
    // rounded down. The host share, 32 GiB / 16 = 2 GiB, is larger and does not bind.
    MeshBudget big(true, 3, MeshBudgetMemory{8 * GiB, 32 * GiB});
    EXPECT_EQ(big.texture_limit(), 1431655765u);
    EXPECT_EQ(big.working_limit(), 6412624784u);
    EXPECT_EQ(big.skip_texture_maps(), 3u);
    MeshBudget small(true, 0, MeshBudgetMemory{512 * MiB, 2 * GiB});
    EXPECT_EQ(small.texture_limit(), 128 * MiB);  // min(256 MiB share, 128 MiB floor)
    EXPECT_EQ(small.working_limit(), 256 * MiB);
    MeshBudget bg(false, 0);
    EXPECT_EQ(bg.texture_limit(), 96 * MiB);
    EXPECT_EQ(bg.device_budget(), 0u);
}

// The opening view may decode its maps to the host memory's share, at most
// 512 MiB, and never to less than the texture limit.
TEST(MeshBudget, OpeningViewTextureBudget) {
    struct Case {
        MeshBudgetMemory memory;  // device budget, host memory
        uint64_t opening;
    };
    // In the last row a sixth of 24 GiB and a sixteenth of 64 GiB are both 4 GiB, yet 2 GiB is
    // expected, so the texture limit has a ceiling of its own.
    const Case cases[] = {
        {{0, 0}, 512 * MiB},                  // host memory unknown: a 2 GiB share, capped
        {{0, 2 * GiB}, 256 * MiB},            // a small host: 256 MiB share
        {{0, 6 * GiB}, 384 * MiB},            // a sixteenth of 6 GiB
        {{0, 32 * GiB}, 512 * MiB},           // 2 GiB share, capped
        {{16 * GiB, 6 * GiB}, 384 * MiB},     // the texture limit is the share itself
        {{24 * GiB, 64 * GiB}, 2048 * MiB},   // a texture limit above the cap wins
    };
    for (const Case& c : cases) {
        MeshBudget budget(true, 0, c.memory);
        EXPECT_EQ(budget.opening_texture_budget(), c.opening)
            << c.memory.device_budget / MiB << " MiB device, " << c.memory.host_memory / MiB << " MiB host";
        EXPECT_GE(budget.opening_texture_budget(), budget.texture_limit());
    }
}

TEST(MeshBudget, GeometryRefusals) {
    MeshBudget bg(false, 0);
    EXPECT_EQ(bg.check_geometry(1, 8388609),
              "model has 8,388,609 triangles, limit 8,388,608; open it in the viewer pane to see it");
    MeshBudget viewer(true, 0, MeshBudgetMemory{});
    // At 12 bytes of indices per triangle, 1 GiB holds 1,073,741,824 / 12 = 89,478,485 whole
    // triangles; this is one more.
    EXPECT_EQ(viewer.check_geometry(1, 89478486), "model has 89,478,486 triangles, limit 89,478,485");
    // 50,000,000 vertices at 24 bytes plus one triangle at 12 make 1,200,000,012 bytes, which is
    // 1144 when divided by 1,048,576 and rounded down.
    EXPECT_EQ(viewer.check_geometry(50000000, 1),
              "model needs 1144 MB of geometry (50,000,000 vertices, 1 triangle), limit 1024 MB");
    EXPECT_EQ(viewer.check_geometry_at_least(50000000, 1),
              "model needs at least 1144 MB of geometry (50,000,000 vertices, 1 triangle), limit 1024 MB");
    // Sizes that overflow 64 bits are refused, not wrapped into admission.
    EXPECT_FALSE(viewer.check_geometry(~0ull / 8, 0).empty());
    EXPECT_EQ(viewer.check_geometry(1000, 1000), "");
    // 24 + 12 = 36 bytes round down to 0 MB. The limit is passed in MB, not bytes, and a count of
    // one takes the singular noun.
    EXPECT_EQ(geometry_refusal_text(1, 1, 1024), "model needs 0 MB of geometry (1 vertex, 1 triangle), limit 1024 MB");
}

TEST(MeshBudget, BufferAndTextureRefusals) {
    // A sixth of 6 GiB gives the 1024 MB texture limit quoted below; the unknown host memory does
    // not lower it.
    MeshBudget viewer(true, 0, MeshBudgetMemory{6 * GiB, 0});
    EXPECT_EQ(viewer.check_texture_images(2 * GiB),
              "model needs 2048 MB (2,147,483,648 bytes) of texture images, limit 1024 MB (this device's "
              "share of 6144 MB of usable video memory)");
    EXPECT_EQ(viewer.check_buffer_data(3 * GiB),
              "model declares 3072 MB (3,221,225,472 bytes) of buffer data, limit 2048 MB");
    EXPECT_EQ(viewer.check_buffer_data(GiB), "");
    MeshBudget bg(false, 0);
    EXPECT_EQ(bg.check_texture_images(100 * MiB),
              "model needs 100 MB (104,857,600 bytes) of texture images, limit 96 MB; open it in the viewer "
              "pane to see it");
}

TEST(MeshBudget, BackgroundPoolSharesAndReturnsBytes) {
    // The limit outlives this test, so the old value must go back at the end. EXPECT carries on
    // after a failure and still reaches that line; a failing ASSERT would return before it.
    const uint64_t old = exchange_pool_limit(10 * MiB);
    // Pool totals are compared relative to this, but the refusal texts below spell out 9 MB, so
    // they also need the pool to start out practically empty.
    const uint64_t base = pool_in_flight();
    {
        MeshBudget a(false, 0);
        EXPECT_EQ(a.check_geometry(1000, 1000), "");
        EXPECT_EQ(a.reservation(), MiB);  // 36,000 bytes raised to 1 MiB
        EXPECT_EQ(a.check_geometry(10, 10), "");  // below what was admitted: no pool change
        EXPECT_EQ(pool_in_flight(), base + MiB);
        EXPECT_EQ(a.check_buffer_data(8 * MiB), "");
        EXPECT_EQ(a.reservation(), 9 * MiB);
        MeshBudget b(false, 0);
        // 9 MiB held by the first budget plus 2 MiB would be 11 MiB, over the limit of 10.
        EXPECT_EQ(b.check_texture_images(2 * MiB),
                  "too many models are being thumbnailed at once (9 MB in flight, limit 10 MB) - refused while "
                  "reading this model's texture images; it will appear on the next pass, or open it in the "
                  "viewer pane now");
        // 100,000 vertices at 24 bytes are about 2.3 MiB, again too much on top of 9.
        EXPECT_EQ(b.check_geometry(100000, 0),
                  "too many models are being thumbnailed at once (9 MB of geometry in flight, limit 10 MB); it "
                  "will appear on the next pass, or open it in the viewer pane now");
    }
    // Both budgets have gone out of scope, which returns their bytes, so the same 2 MiB request
    // now succeeds.
    EXPECT_EQ(pool_in_flight(), base);
    MeshBudget c(false, 0);
    EXPECT_EQ(c.check_texture_images(2 * MiB), "");
    exchange_pool_limit(old);
}

TEST(MeshBudget, GroupDigits) {
    EXPECT_EQ(group_digits(0), "0");
    EXPECT_EQ(group_digits(999), "999");
    EXPECT_EQ(group_digits(1000), "1,000");
    // The largest 64-bit value: 20 digits, so the leading group has two.
    EXPECT_EQ(group_digits(18446744073709551615ull), "18,446,744,073,709,551,615");
}
