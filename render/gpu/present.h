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

// The process whose windows frames may be presented into: the connected
// client's when serving, else (0) this process.
void set_present_owner_process(uint32_t process_id);
uint32_t present_owner_process();
// The process that owns `window`, 0 when it is no window (the platform's;
// 0 where there are no windows), and this process's id.
uint32_t window_process_id(uint64_t window);
uint32_t own_process_id();
// True when `window` is a window of the owner process.
bool present_window_allowed(uint64_t window);

// True when a swapchain of w x h is ready for `window` (a native handle).
bool present_ensure(const Device& device, Present_Target& target, uint64_t window, uint32_t w, uint32_t h);
void present_destroy(const Device& device, Present_Target& target);

// Acquires the next swapchain image, waiting at most `timeout_ns` for it
// and for its fence; false without a swapchain or when it is not had.
bool present_acquire(const Device& device, Present_Target& target, uint64_t timeout_ns);
// Copies `pixels` (tightly packed BGRA8 rows of the swapchain's extent)
// into the acquired image, left ready to present; nothing when none is.
void present_record(VkCommandBuffer cb, const Present_Target& target, VkBuffer pixels);
// Presents the acquired image (after the copy's submission); false when
// there is none or the queue refuses.
bool present_queue(const Device& device, Present_Target& target);

// Swapchain images for a surface's minimum and maximum (0 = no maximum).
uint32_t present_image_count(uint32_t min_images, uint32_t max_images);

// The platform's window surface (Win32); false where there is none.
bool create_window_surface(const Device& device, uint64_t window, VkSurfaceKHR& surface);

}  // namespace tarnwick::render
