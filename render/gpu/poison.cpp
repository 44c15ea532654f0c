/*
 * Fills fresh GPU memory with a repeated byte so that reads of uninitialised data show up. The
 * configure step copies the options into the allocator, and the range and image fills do nothing
 * until it has switched them on. Mapped memory is written by the CPU; other ranges and images go
 * through a one-shot command buffer that is submitted and waited for on the device's queue. A fill
 * that cannot be made is not an error: it shows as false in the optional log.
 */
#include "gpu/poison.h"

#include <cstring>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/resources.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// An empty filter matches every site; otherwise it is a case-sensitive substring of the file or
// the function. Null names count as empty strings, since strstr cannot take null.
bool site_matches(const Gpu_Allocator& a, const Allocation_Site& site) {
    if (a.poison_site.empty()) return true;
    return std::strstr(site.file ? site.file : "", a.poison_site.c_str()) ||
           std::strstr(site.function ? site.function : "", a.poison_site.c_str());
}

void log_poison(const Gpu_Allocator& a, const char* what, const Allocation_Site& site, uint64_t size, bool done) {
    if (!a.poison_log) return;
    log_stream_fmt(log_info, "[INFO] tarnwick_render: poison {} {} {}:{} {} bytes -> {}", what, site.function,
                   site.file, site.line, size, done ? "true" : "false");
}

// A private one-shot command buffer on the device's queue.
struct One_Shot {
    // Kept for the destructor, which needs the device; poison_begin sets it before it creates any
    // handle.
    const Device* device = nullptr;
    VkCommandPool pool = VK_NULL_HANDLE;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;

    // Runs after a partly failed poison_begin too, so each handle is tested. The command buffer
    // has no call of its own because destroying the pool frees it.
    ~One_Shot() {
        if (fence) vk.vkDestroyFence(device->device, fence, nullptr);
        if (pool) vk.vkDestroyCommandPool(device->device, pool, nullptr);
    }
};

// On true the command buffer is recording and ready for commands; on false the handles made so far
// stay in the shot for its destructor.
bool poison_begin(const Device& d, One_Shot& shot) {
    shot.device = &d;
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    pool_info.queueFamilyIndex = d.queue_family;
    if (vk.vkCreateCommandPool(d.device, &pool_info, nullptr, &shot.pool) != VK_SUCCESS) return false;
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cb_info.commandPool = shot.pool;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 1;
    if (vk.vkAllocateCommandBuffers(d.device, &cb_info, &shot.cb) != VK_SUCCESS) return false;
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vk.vkCreateFence(d.device, &fence_info, nullptr, &shot.fence) != VK_SUCCESS) return false;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vk.vkBeginCommandBuffer(shot.cb, &begin) == VK_SUCCESS;
}

bool poison_submit(One_Shot& shot) {
    if (vk.vkEndCommandBuffer(shot.cb) != VK_SUCCESS) return false;
    VkCommandBufferSubmitInfo cb_submit{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    cb_submit.commandBuffer = shot.cb;
    VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
    submit.commandBufferInfoCount = 1;
    submit.pCommandBufferInfos = &cb_submit;
    if (vk.vkQueueSubmit2(shot.device->queue, 1, &submit, shot.fence) != VK_SUCCESS) return false;
    // Blocks for at most 5 seconds (the timeout is in ns); a timeout or a lost device returns
    // false like a refused submit.
    return vk.vkWaitForFences(shot.device->device, 1, &shot.fence, VK_TRUE, 5'000'000'000ull) == VK_SUCCESS;
}

// Picks the member of the clear colour union: Vulkan reads uint32 or int32 for integer formats and
// float32 for the others, so an integer format used with poison_image belongs in this list.
bool is_integer_format(VkFormat f) {
    switch (f) {
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_R8_SINT:
    case VK_FORMAT_R16_UINT:
    case VK_FORMAT_R16_SINT:
    case VK_FORMAT_R32_UINT:
    case VK_FORMAT_R32_SINT:
    case VK_FORMAT_R32G32_UINT:
    case VK_FORMAT_R32G32_SINT:
    case VK_FORMAT_R32G32B32A32_UINT:
    case VK_FORMAT_R32G32B32A32_SINT: return true;
    default: return false;
    }
}

}  // namespace

// Combined formats return both bits, so a barrier or clear built from the result covers depth and
// stencil together. Formats not listed count as colour.
VkImageAspectFlags aspect_of_format(VkFormat format) {
    switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_X8_D24_UNORM_PACK32: return VK_IMAGE_ASPECT_DEPTH_BIT;
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT: return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    case VK_FORMAT_S8_UINT: return VK_IMAGE_ASPECT_STENCIL_BIT;
    default: return VK_IMAGE_ASPECT_COLOR_BIT;
    }
}

void poison_configure(Gpu_Allocator& a) {
    const Helper_Options& o = a.device->options;
    const Poison_Value& v = o.poison;
    if (!v.on) return;
    if (!v.valid)
        log_stream_fmt(log_info, "[INFO] tarnwick_render: {}={} is not a hex byte; using {:02x}",
                       "TARNWICK_POISON_ALLOCATIONS", o.poison_text, 255);
    a.poison_on = true;
    // The multiplication copies the byte into all four positions: 0xCD becomes 0xCDCDCDCD.
    a.poison_pattern = uint32_t(v.byte) * 0x01010101u;
    a.poison_site = o.poison_site;
    a.poison_log = o.poison_log;
    log_stream_fmt(log_info, "[INFO] tarnwick_render: poisoning allocations with 0x{:08x}, site filter \"{}\"",
                   a.poison_pattern, a.poison_site);
}

void poison_range(Gpu_Allocator& a, const Allocation& allocation, const Allocation_Site& site) {
    if (!a.poison_on || !site_matches(a, site)) return;
    bool done = false;
    if (allocation.mapped) {
        // The four pattern bytes are equal, so the low one is enough for memset, and the whole
        // size is covered whatever its remainder by 4. The flush makes the write visible to the
        // device on non-coherent memory.
        std::memset(allocation.mapped, int(a.poison_pattern & 0xFF), allocation.size);
        allocation_flush(a, allocation);
        done = true;
    } else {
        // vkCmdFillBuffer takes only multiples of 4, so 4099 bytes are filled as 4096 and the last
        // 3 keep their contents; below 4 bytes there is nothing to fill.
        const uint64_t length = allocation.size / 4 * 4;
        if (length != 0 && allocation.offset % 4 == 0) {
            VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
            info.size = length;
            info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
            VkBuffer buffer = VK_NULL_HANDLE;
            if (vk.vkCreateBuffer(a.device->device, &info, nullptr, &buffer) == VK_SUCCESS) {
                VkMemoryRequirements req{};
                vk.vkGetBufferMemoryRequirements(a.device->device, buffer, &req);
                const uint32_t type = a.blocks[size_t(allocation.block)].type;
                // The temporary buffer is laid over the existing allocation, so it must accept
                // that memory type, alignment and size. The test of type against 32 comes first
                // because a larger shift would be undefined.
                const bool fits = type < 32 && (req.memoryTypeBits & (1u << type)) &&
                                  (req.alignment == 0 || allocation.offset % req.alignment == 0) &&
                                  req.size <= allocation.size;
                if (fits && vk.vkBindBufferMemory(a.device->device, buffer, allocation.memory, allocation.offset) ==
                                VK_SUCCESS) {
                    One_Shot shot;
                    if (poison_begin(*a.device, shot)) {
                        vk.vkCmdFillBuffer(shot.cb, buffer, 0, length, a.poison_pattern);
                        done = poison_submit(shot);
                    }
                }
                // Destroying the buffer leaves the allocation's memory alone. The shot's own scope
                // has closed by now, so its pool and fence go first.
                vk.vkDestroyBuffer(a.device->device, buffer, nullptr);
            }
        }
    }
    log_poison(a, "range", site, allocation.size, done);
}

void poison_image(Gpu_Allocator& a, Gpu_Image& image, uint32_t layers, const Allocation_Site& site) {
    if (!a.poison_on || !site_matches(a, site)) return;
    bool done = false;
    One_Shot shot;
    if (poison_begin(*a.device, shot)) {
        // All mips and the given layers are cleared in one range.
        const VkFormat format = VkFormat(image.format);
        const VkImageAspectFlags aspect = aspect_of_format(format);
        const VkImageSubresourceRange range{aspect, 0, image.mip_levels, 0, layers};
        VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
        barrier.srcStageMask = VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT;
        barrier.dstStageMask = VK_PIPELINE_STAGE_2_CLEAR_BIT;
        barrier.dstAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        // UNDEFINED lets the old contents be discarded, which is fine since the clear overwrites
        // all of them.
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image.image;
        barrier.subresourceRange = range;
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.imageMemoryBarrierCount = 1;
        dep.pImageMemoryBarriers = &barrier;
        vk.vkCmdPipelineBarrier2(shot.cb, &dep);
        const uint8_t byte = uint8_t(a.poison_pattern & 0xFF);
        if (aspect & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)) {
            // Depth must lie in 0 to 1, so the byte is scaled: 0x80 gives about 0.502, with
            // stencil 128.
            VkClearDepthStencilValue value{float(byte) / 255.0f, byte};
            vk.vkCmdClearDepthStencilImage(shot.cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1,
                                           &range);
        } else {
            VkClearColorValue value{};
            if (is_integer_format(format)) {
                for (uint32_t& c : value.uint32) c = a.poison_pattern;
            } else {
                // The byte goes in as a whole number, 0xCD as 205.0: float formats keep it, while
                // normalised ones clamp it to 1.
                for (float& c : value.float32) c = float(byte);
            }
            vk.vkCmdClearColorImage(shot.cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
        }
        done = poison_submit(shot);
        // The tracked layout changes only once the transition has run on the GPU, so later
        // barriers start from TRANSFER_DST_OPTIMAL; after a failure it keeps its earlier value.
        if (done) image.layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    log_poison(a, "image", site, image.allocation.size, done);
}

}  // namespace tarnwick::render
