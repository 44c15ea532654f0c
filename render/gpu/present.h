// Showing a finished frame directly in a window: a Win32 surface, a
// swapchain whose images receive the frame by transfer, and the fence used
// to acquire them. Every failure is a false answer and no message; the
// pixels still go back to the client.
#pragma once

#include <cstdint>
#include <vector>

#include "gpu/device.h"

namespace tarnwick::render {

struct Present_Target {
    uint64_t window = 0;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;
    std::vector<VkImage> images;
    VkFence fence = VK_NULL_HANDLE;
    uint32_t image_index = 0;
    bool acquired = false;
};

// True when a swapchain of w x h is ready for `window` (a native handle).
bool present_ensure(const Device& device, Present_Target& target, uint64_t window, uint32_t w, uint32_t h);
void present_destroy(const Device& device, Present_Target& target);

// Swapchain images for a surface's minimum and maximum (0 = no maximum).
uint32_t present_image_count(uint32_t min_images, uint32_t max_images);

// The platform's window surface (Win32); false where there is none.
bool create_window_surface(const Device& device, uint64_t window, VkSurfaceKHR& surface);

}  // namespace tarnwick::render
