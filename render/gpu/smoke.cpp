/*
 * Clears a 4x4 colour image on the device, copies it into a host-visible buffer and hands the
 * bytes back. smoke_render goes through the whole path in one call: image, memory and view,
 * readback buffer, command buffer, submit, fence wait, map. Each handle is stored in a
 * Smoke_Objects as it is made, so an early return destroys what exists by then. find_memory_type
 * picks the memory for both the image and the buffer. The pixel values are not compared here.
 */
#include "gpu/smoke.h"

#include <cstring>

#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

std::optional<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t mask,
                                         VkMemoryPropertyFlags required) {
    // The limit of 32 matches the width of `mask`, since shifting 1u by 32 or more is undefined.
    // With mask 0b1100 and type 2 lacking a required flag, type 3 is returned if it holds them
    // all; types 0 and 1 are not considered.
    for (uint32_t i = 0; i < memory.memoryTypeCount && i < 32; ++i)
        if ((mask & (1u << i)) && (memory.memoryTypes[i].propertyFlags & required) == required) return i;
    return std::nullopt;
}

namespace {

// Owns the handles of one smoke render and destroys those that are not null. `device` must be set
// before the first handle is stored, because every destroy call uses it.
struct Smoke_Objects {
    VkDevice device = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory image_memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory buffer_memory = VK_NULL_HANDLE;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    // The view goes before its image, and the buffer and the image go before the memory bound to
    // them. Destroying the pool also frees the command buffer allocated from it, so that one has
    // no field here.
    ~Smoke_Objects() {
        if (fence) vk.vkDestroyFence(device, fence, nullptr);
        if (pool) vk.vkDestroyCommandPool(device, pool, nullptr);
        if (buffer) vk.vkDestroyBuffer(device, buffer, nullptr);
        if (buffer_memory) vk.vkFreeMemory(device, buffer_memory, nullptr);
        if (view) vk.vkDestroyImageView(device, view, nullptr);
        if (image) vk.vkDestroyImage(device, image, nullptr);
        if (image_memory) vk.vkFreeMemory(device, image_memory, nullptr);
    }
};

}  // namespace

Vk_Error smoke_render(const Device& d, std::vector<uint8_t>& pixels) {
    // Emptied first, so a failed run leaves no bytes of an earlier one.
    pixels.clear();
    Smoke_Objects o;
    o.device = d.device;
    constexpr Vk_Error code = Vk_Error::Smoke_Failed;
    Vk_Error e;

    VkImageCreateInfo image_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    image_info.imageType = VK_IMAGE_TYPE_2D;
    image_info.format = VK_FORMAT_B8G8R8A8_UNORM;
    image_info.extent = {4, 4, 1};
    image_info.mipLevels = 1;
    image_info.arrayLayers = 1;
    image_info.samples = VK_SAMPLE_COUNT_1_BIT;
    image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
    image_info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    image_info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if ((e = vk_check(vk.vkCreateImage(d.device, &image_info, nullptr, &o.image), code)) != Vk_Error::None) return e;
    VkMemoryRequirements req{};
    vk.vkGetImageMemoryRequirements(d.device, o.image, &req);
    const auto image_type = find_memory_type(d.memory_properties, req.memoryTypeBits,
                                             VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!image_type) return code;
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = *image_type;
    if ((e = vk_check(vk.vkAllocateMemory(d.device, &alloc, nullptr, &o.image_memory), code)) != Vk_Error::None)
        return e;
    if ((e = vk_check(vk.vkBindImageMemory(d.device, o.image, o.image_memory, 0), code)) != Vk_Error::None) return e;

    VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    view_info.image = o.image;
    view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view_info.format = VK_FORMAT_B8G8R8A8_UNORM;
    view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if ((e = vk_check(vk.vkCreateImageView(d.device, &view_info, nullptr, &o.view), code)) != Vk_Error::None) return e;

    VkBufferCreateInfo buffer_info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    buffer_info.size = 64;
    buffer_info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if ((e = vk_check(vk.vkCreateBuffer(d.device, &buffer_info, nullptr, &o.buffer), code)) != Vk_Error::None) return e;
    vk.vkGetBufferMemoryRequirements(d.device, o.buffer, &req);
    const auto buffer_type = find_memory_type(d.memory_properties, req.memoryTypeBits,
                                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (!buffer_type) return code;
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = *buffer_type;
    if ((e = vk_check(vk.vkAllocateMemory(d.device, &alloc, nullptr, &o.buffer_memory), code)) != Vk_Error::None)
        return e;
    if ((e = vk_check(vk.vkBindBufferMemory(d.device, o.buffer, o.buffer_memory, 0), code)) != Vk_Error::None) return e;

    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = d.queue_family;
    if ((e = vk_check(vk.vkCreateCommandPool(d.device, &pool_info, nullptr, &o.pool), code)) != Vk_Error::None) return e;
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cb_info.commandPool = o.pool;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if ((e = vk_check(vk.vkAllocateCommandBuffers(d.device, &cb_info, &cb), code)) != Vk_Error::None) return e;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if ((e = vk_check(vk.vkBeginCommandBuffer(cb, &begin), code)) != Vk_Error::None) return e;

    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    // Nothing earlier touches the image, so there is no access to wait for. The old layout
    // UNDEFINED lets the driver drop the contents, which the clear replaces anyway.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
    barrier.srcAccessMask = 0;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = o.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.imageMemoryBarrierCount = 1;
    dep.pImageMemoryBarriers = &barrier;
    vk.vkCmdPipelineBarrier2(cb, &dep);

    // The load op does the whole clear; no draw follows. In UNORM, 0.502 x 255 = 128.01 gives R
    // 128, 0.251 x 255 = 64.005 gives G 64, and 0.125 x 255 = 31.875 rounds to B 32. The colour is
    // given in R, G, B, A order, while the bytes in memory are B, G, R, A.
    const VkRenderingAttachmentInfo colour = colour_attachment(o.view, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                                               VK_ATTACHMENT_STORE_OP_STORE, {{0.502f, 0.251f, 0.125f, 1.0f}});
    begin_rendering(cb, 4, 4, {&colour, 1}, nullptr);
    vk.vkCmdEndRendering(cb);

    // `dep` still points at `barrier`, so changing the fields is enough for the second call. This
    // barrier makes the clear's write visible to the copy and moves the image into the layout the
    // copy names.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vk.vkCmdPipelineBarrier2(cb, &dep);

    // Row length and image height stay 0, which means tightly packed rows, here of 16 bytes.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vk.vkCmdCopyImageToBuffer(cb, o.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, o.buffer, 1, &region);
    if ((e = vk_check(vk.vkEndCommandBuffer(cb), code)) != Vk_Error::None) return e;

    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if ((e = vk_check(vk.vkCreateFence(d.device, &fence_info, nullptr, &o.fence), code)) != Vk_Error::None) return e;
    VkCommandBufferSubmitInfo cb_submit{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    cb_submit.commandBuffer = cb;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &cb_submit;
    // Submit_Failed sets failures of the submit and the wait apart from those while making or
    // recording objects.
    if ((e = vk_check(vk.vkQueueSubmit2(d.queue, 1, &submit, o.fence), Vk_Error::Submit_Failed)) != Vk_Error::None)
        return e;
    // Waits up to 5 seconds (the timeout is in nanoseconds); the mapping below relies on the copy
    // having finished.
    if ((e = vk_check(vk.vkWaitForFences(d.device, 1, &o.fence, VK_TRUE, 5'000'000'000ull), Vk_Error::Submit_Failed)) !=
        Vk_Error::None)
        return e;

    void* mapped = nullptr;
    if ((e = vk_check(vk.vkMapMemory(d.device, o.buffer_memory, 0, 64, 0, &mapped), code)) != Vk_Error::None) return e;
    // Sized only once the mapping has succeeded, so `pixels` is empty on every error.
    pixels.resize(64);
    std::memcpy(pixels.data(), mapped, 64);
    vk.vkUnmapMemory(d.device, o.buffer_memory);
    return Vk_Error::None;
}

}  // namespace tarnwick::render
