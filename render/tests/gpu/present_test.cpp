/*
 * Pins down the swapchain image count rule, then takes one presentation target through refusal,
 * creation, reuse and destruction. The target starts empty, is filled by present_ensure and
 * emptied by present_destroy, and the calls in between must leave a good swapchain untouched.
 */
#include <gtest/gtest.h>

#include "gpu/present.h"
#include "gpu_test_support.h"
#include "test_window.h"

namespace tarnwick::render {
namespace {

TEST(Present, ImageCount) {
    // The first number is raised to at least two, then capped by the second, where 0 means no cap:
    // (1, 0) gives 2 but (1, 1) stays at 1.
    EXPECT_EQ(present_image_count(1, 0), 2u);
    EXPECT_EQ(present_image_count(2, 8), 2u);
    EXPECT_EQ(present_image_count(3, 3), 3u);
    EXPECT_EQ(present_image_count(4, 0), 4u);
    EXPECT_EQ(present_image_count(1, 1), 1u);
}

using tw_render_test::GpuTest;

TEST_F(GpuTest, PresentIntoAWindow) {
    Present_Target target;
    EXPECT_FALSE(present_ensure(device(), target, 0, 0, 0));
    if (!tw_render_test::windows_exist()) {
        // No Win32 surface natively: presentation is simply unavailable.
        EXPECT_FALSE(present_ensure(device(), target, 1, 64, 48));
        present_destroy(device(), target);
        return;
    }
    ASSERT_TRUE(device().swapchain) << "the Win32 surface and swapchain extensions should be there";
    const uint64_t window = tw_render_test::make_test_window(64, 48);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(present_ensure(device(), target, window, 64, 48));
    EXPECT_GE(target.images.size(), 2u);
    const VkSwapchainKHR first = target.swapchain;
    EXPECT_TRUE(present_ensure(device(), target, window, 64, 48));  // nothing remade
    EXPECT_EQ(target.swapchain, first);
    EXPECT_FALSE(present_ensure(device(), target, window, 0, 0));    // a zero size keeps the swapchain
    EXPECT_EQ(target.swapchain, first);
    EXPECT_FALSE(present_ensure(device(), target, window, 32, 32));  // disagrees with the window
    // Destroyed before the window, so the surface never outlives what it was made from.
    present_destroy(device(), target);
    EXPECT_EQ(target.surface, VK_NULL_HANDLE);
    tw_render_test::destroy_test_window(window);
}

}  // namespace
}  // namespace tarnwick::render
