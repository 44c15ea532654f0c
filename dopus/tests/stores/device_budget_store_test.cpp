// The remembered device budget seeds the core once and new budgets are
// recorded for this machine and card.
#include <gtest/gtest.h>

#include "profile.h"
#include "tarnwick/base/vram.h"
#include "tarnwick/platform/render_client.h"
#include "tarnwick/viewer/device_budget_store.h"

using namespace tarnwick;
using namespace tarnwick::dopus;

// The per-user file starts with a foreign line ahead of this device's own, which shows that
// loading picks its value by key. A budget of 1000000000 gives a texture ceiling of 166666666, one
// sixth rounded down.
TEST(DeviceBudgetStore, SeedsTheCoreAndRecordsNewBudgets) {
    tw_test::Profile profile;
    SetEnvironmentVariableW(L"TARNWICK_VRAM_BUDGET_MB", nullptr);
    EXPECT_EQ(platform::vram_budget_override(), 0u);
    reset_vram_state();
    const std::string key = device_budget_key();
    ASSERT_FALSE(key.empty());
    tw_test::Profile::put(profile.roaming() / "device_budget.ini", "other=900000000\n" + key + "=1000000000\n");
    load_device_budget_once();
    EXPECT_EQ(device_vram_budget(), 1000000000u);
    EXPECT_EQ(viewer_texture_ceiling(), 166666666u);

    set_device_vram_budget(2000000000);
    const std::string text = tw_test::Profile::get(profile.roaming() / "device_budget.ini");
    // The changed key moves to the front, and the line with the other key is kept unchanged.
    EXPECT_EQ(text, key + "=2000000000\nother=900000000\n");
    // Drops the 2000000000 so that it does not carry into a later test.
    reset_vram_state();
}
