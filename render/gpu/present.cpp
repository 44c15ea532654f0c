/*
 * Shows a finished frame in a window by copying a pixel buffer into a swapchain image. One
 * Present_Target keeps the surface, swapchain and fence from frame to frame. A frame goes through
 * present_ensure, present_acquire, present_record, the caller's submission and then present_queue.
 * The acquired flag links these steps: acquiring sets it, recording needs it and queueing clears
 * it.
 */
#include "gpu/present.h"

#include <atomic>

#include "gpu/context.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {
// Zero means that no owner was set, and present_owner_process then answers with this process's id.
std::atomic<uint32_t> owner_process{0};
}  // namespace

void set_present_owner_process(uint32_t process_id) { owner_process.store(process_id); }

uint32_t present_owner_process() {
    // Loaded once, so the value tested is the value returned even if another thread stores in
    // between.
    const uint32_t owner = owner_process.load();
    return owner != 0 ? owner : own_process_id();
}

bool present_window_allowed(uint64_t window) {
    if (window == 0) return false;
    const uint32_t owner = window_process_id(window);
    // An owner of 0 means no window, so it is refused before the comparison. With no owner set and
    // own id 4120, a window of process 4120 passes and one of process 988 does not.
    return owner != 0 && owner == present_owner_process();
}

bool present_acquire(const Device& d, Present_Target& t, uint64_t timeout_ns) {
    // Cleared first, so that after any early return present_record and present_queue do nothing.
    t.acquired = false;
    if (!t.swapchain || !t.fence) return false;
    uint32_t index = 0;
    const VkResult r = vk.vkAcquireNextImageKHR(d.device, t.swapchain, timeout_ns, VK_NULL_HANDLE, t.fence, &index);
    // A suboptimal swapchain still hands over an image and signals the fence. A timeout or an
    // out-of-date swapchain hands over neither.
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return false;
    // The fence was handed to the acquire: it signals, or the wait runs out.
    const VkResult waited = vk.vkWaitForFences(d.device, 1, &t.fence, VK_TRUE, timeout_ns);
    if (waited != VK_SUCCESS) {
        // The image stays acquired by the driver; the swapchain is made
        // again by the next frame rather than presenting it unsignalled.
        vk.vkDeviceWaitIdle(d.device);
        vk.vkDestroySwapchainKHR(d.device, t.swapchain, nullptr);
        // The acquire may still have a signal pending on this fence, and such a fence cannot be
        // reset or reused, so a new one replaces it.
        vk.vkDestroyFence(d.device, t.fence, nullptr);
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        if (vk.vkCreateFence(d.device, &fence_info, nullptr, &t.fence) != VK_SUCCESS) t.fence = VK_NULL_HANDLE;
        t.swapchain = VK_NULL_HANDLE;
        t.images.clear();
        t.width = t.height = 0;
        return false;
    }
    // The next acquire needs an unsignalled fence.
    vk.vkResetFences(d.device, 1, &t.fence);
    if (index >= t.images.size()) return false;
    t.image_index = index;
    t.acquired = true;
    return true;
}

void present_record(VkCommandBuffer cb, const Present_Target& t, VkBuffer pixels) {
    if (!t.acquired || t.image_index >= t.images.size() || !pixels) return;
    const VkImage image = t.images[t.image_index];
    Image_Barrier to_copy;
    // UNDEFINED drops the old contents, which the copy overwrites in full, and it spares tracking
    // a layout for each swapchain image.
    to_copy.from = VK_IMAGE_LAYOUT_UNDEFINED;
    to_copy.to = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_copy.src_stage = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
    to_copy.dst_stage = VK_PIPELINE_STAGE_2_COPY_BIT;
    to_copy.dst_access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    image_barrier(cb, image, to_copy);
    VkBufferImageCopy region{};
    // Row length and image height stay zero, which means tightly packed. At 1920 x 1080 a row is
    // 7680 bytes and the buffer must hold 8294400.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {t.width, t.height, 1};
    vk.vkCmdCopyBufferToImage(cb, pixels, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    Image_Barrier to_present;
    to_present.from = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    to_present.to = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    to_present.src_stage = VK_PIPELINE_STAGE_2_COPY_BIT;
    to_present.src_access = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    to_present.dst_stage = VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT;
    image_barrier(cb, image, to_present);
}

bool present_queue(const Device& d, Present_Target& t) {
    if (!t.acquired) return false;
    // Cleared whatever the queue answers, so one acquire leads to at most one present.
    t.acquired = false;
    VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    info.swapchainCount = 1;
    info.pSwapchains = &t.swapchain;
    info.pImageIndices = &t.image_index;
    const VkResult r = vk.vkQueuePresentKHR(d.queue, &info);
    return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
}

uint32_t present_image_count(uint32_t min_images, uint32_t max_images) {
    // Minimums up to 2 give two images and larger ones are kept, then the maximum caps the result:
    // (1, 0) gives 2, (4, 0) gives 4 and (1, 1) gives 1.
    uint32_t count = min_images < 3 ? 2 : min_images;
    if (max_images != 0 && count >= max_images) count = max_images;
    return count;
}

// Also cleans up a half-built target, since each handle is tested. The swapchain goes before the
// surface it was made on, and the final reset makes a second call harmless.
void present_destroy(const Device& d, Present_Target& t) {
    if (t.swapchain) {
        vk.vkDeviceWaitIdle(d.device);
        vk.vkDestroySwapchainKHR(d.device, t.swapchain, nullptr);
    }
    if (t.fence) vk.vkDestroyFence(d.device, t.fence, nullptr);
    if (t.surface && vk.vkDestroySurfaceKHR) vk.vkDestroySurfaceKHR(d.instance, t.surface, nullptr);
    t = Present_Target{};
}

bool present_ensure(const Device& d, Present_Target& t, uint64_t window, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0 || !d.swapchain) return false;
    // A surface belongs to one window, so another window means starting again from nothing.
    if (window != t.window || !t.surface) {
        present_destroy(d, t);
        if (!create_window_surface(d, window, t.surface)) {
            t = Present_Target{};
            return false;
        }
        t.window = window;
        VkBool32 supported = VK_FALSE;
        const VkResult r =
            vk.vkGetPhysicalDeviceSurfaceSupportKHR(d.physical_device, d.queue_family, t.surface, &supported);
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        if (r != VK_SUCCESS || !supported || vk.vkCreateFence(d.device, &fence_info, nullptr, &t.fence) != VK_SUCCESS) {
            // The fence creation failed or never ran, so the handle is set to null before
            // present_destroy tests it.
            t.fence = VK_NULL_HANDLE;
            present_destroy(d, t);
            return false;
        }
    }
    // The usual path. After present_acquire has dropped the swapchain this test fails and a new
    // one is built.
    if (t.swapchain && t.width == w && t.height == h) return true;

    VkSurfaceCapabilitiesKHR caps{};
    if (vk.vkGetPhysicalDeviceSurfaceCapabilitiesKHR(d.physical_device, t.surface, &caps) != VK_SUCCESS) return false;
    // A width of 0xFFFFFFFF means the swapchain decides the size. Otherwise the sizes must match,
    // as nothing here scales: a 1920 x 1080 frame is refused for a 1280 x 720 surface.
    if (caps.currentExtent.width != 0xFFFFFFFFu && (caps.currentExtent.width != w || caps.currentExtent.height != h))
        return false;
    if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) return false;

    uint32_t format_count = 0;
    if (vk.vkGetPhysicalDeviceSurfaceFormatsKHR(d.physical_device, t.surface, &format_count, nullptr) != VK_SUCCESS)
        return false;
    std::vector<VkSurfaceFormatKHR> formats(format_count);
    // VK_INCOMPLETE is positive and passes, with format_count then holding the number written.
    if (vk.vkGetPhysicalDeviceSurfaceFormatsKHR(d.physical_device, t.surface, &format_count, formats.data()) < 0)
        return false;
    const VkSurfaceFormatKHR* chosen = nullptr;
    for (uint32_t i = 0; i < format_count && i < formats.size(); ++i)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM) {
            chosen = &formats[i];
            break;
        }
    if (!chosen) return false;

    const VkSwapchainKHR old = t.swapchain;
    if (old) vk.vkDeviceWaitIdle(d.device);
    VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    info.surface = t.surface;
    info.minImageCount = present_image_count(caps.minImageCount, caps.maxImageCount);
    info.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    info.imageColorSpace = chosen->colorSpace;
    info.imageExtent = {w, h};
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one mode that must be supported wherever presentation is, so no query is needed.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    const VkResult r = vk.vkCreateSwapchainKHR(d.device, &info, nullptr, &swapchain);
    // Passing the old swapchain retires it even when creation fails, so it is destroyed either
    // way.
    if (old) vk.vkDestroySwapchainKHR(d.device, old, nullptr);
    t.swapchain = VK_NULL_HANDLE;
    t.images.clear();
    if (r != VK_SUCCESS) return false;
    t.swapchain = swapchain;
    uint32_t count = 0;
    vk.vkGetSwapchainImagesKHR(d.device, swapchain, &count, nullptr);
    t.images.resize(count);
    vk.vkGetSwapchainImagesKHR(d.device, swapchain, &count, t.images.data());
    t.images.resize(count);
    t.width = w;
    t.height = h;
    return true;
}

}  // namespace tarnwick::render
