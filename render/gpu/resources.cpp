/*
 * Creates and destroys buffers and images on memory suballocated from the allocator's blocks.
 * Creation makes the Vulkan object, asks for its memory requirements, chooses a memory type,
 * reserves a range and binds it. Until that succeeds a Resource_Guard owns the pieces, so an early
 * return undoes them; on success they move to the caller's struct, to be given back through the
 * destroy functions. Mapped ranges are flushed or invalidated separately.
 */
#include "gpu/resources.h"

#include <atomic>
#include <tuple>

#include "gpu/poison.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// Counts buffers and images given back through the two destroy functions; what a Resource_Guard
// cleans up after a failed creation is not counted.
std::atomic<uint64_t> releases{0};

// True only when all the wanted bits are set, not just one of them.
bool has(VkMemoryPropertyFlags flags, VkMemoryPropertyFlags want) { return (flags & want) == want; }

// Array views are what the passes sample (shadow cascades and the like), and
// a sampled view of a depth-stencil image may carry one aspect only: depth.
VkImageAspectFlags array_view_aspect(VkFormat format) {
    const VkImageAspectFlags aspect = aspect_of_format(format);
    if (aspect & VK_IMAGE_ASPECT_DEPTH_BIT) return VK_IMAGE_ASPECT_DEPTH_BIT;
    return aspect;
}

enum class Image_Kind { Plain, Array, Volume, Cube };

// Filled by position in the alloc functions and unpacked by position in make_image, so a change in
// field order must be made in all of them.
struct Image_Shape {
    Image_Kind kind = Image_Kind::Plain;
    uint32_t width = 0, height = 0;
    uint32_t depth_or_layers = 1;  // a volume's depth, an array's layers
    uint32_t mip_levels = 1;       // 0 counts as 1
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t usage = 0;
    uint32_t samples = 1;  // plain images only
};

// The one path behind all the image alloc functions. On failure out is left blank and the guard
// frees what was made.
Vk_Error make_image(Gpu_Allocator& a, Gpu_Image& out, const Image_Shape& shape, const Allocation_Site& site) {
    const auto [kind, width, height, depth_or_layers, mip_levels, format, requested_usage, samples] = shape;
    uint32_t usage = requested_usage;
    // Overwrites without freeing, so an image still held in out has to be destroyed by the caller
    // first.
    out = Gpu_Image{};
    const VkDevice device = a.device->device;
    // Filling the image with the pattern needs this usage; the widened usage is also what out
    // records.
    if (a.poison_on) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // A volume has one level whatever is asked for.
    const uint32_t levels = kind == Image_Kind::Volume ? 1 : (mip_levels == 0 ? 1 : mip_levels);
    uint32_t layers = 1;
    if (kind == Image_Kind::Array) layers = depth_or_layers;
    if (kind == Image_Kind::Cube) layers = 6;

    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = kind == Image_Kind::Cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    info.imageType = kind == Image_Kind::Volume ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, kind == Image_Kind::Volume ? depth_or_layers : 1};
    info.mipLevels = levels;
    info.arrayLayers = layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    if (kind == Image_Kind::Plain) {
        if (samples == 2) info.samples = VK_SAMPLE_COUNT_2_BIT;
        if (samples == 4) info.samples = VK_SAMPLE_COUNT_4_BIT;
        if (samples == 8) info.samples = VK_SAMPLE_COUNT_8_BIT;
    }
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    Resource_Guard held(a);
    VkResult r = vk.vkCreateImage(device, &info, nullptr, &held.image);
    if (r != VK_SUCCESS) return vk_check(r, Vk_Error::Out_Of_Device_Memory);

    VkMemoryRequirements req{};
    vk.vkGetImageMemoryRequirements(device, held.image, &req);
    // The size is known only once the image exists, as tiling and alignment are the driver's. This
    // compares the single request with the whole budget.
    if (req.size > a.vram_budget) {
        report_refusal(a, req.size, true);
        return Vk_Error::Out_Of_Device_Memory;
    }
    // Images live in device-local memory where there is any, else anywhere.
    const auto type = choose_memory_type(a.device->memory_properties, req.memoryTypeBits, false, false, false, false);
    if (!type) return Vk_Error::Out_Of_Device_Memory;
    Vk_Error e;
    // The allocation goes into the guard before the error is looked at, so every later return
    // gives it back.
    std::tie(e, held.allocation) = reserve(a, {req.size, req.alignment}, *type, false, false, site);
    if (e != Vk_Error::None) return e;
    // Memory must be bound before a view of the image can be created.
    r = vk.vkBindImageMemory(device, held.image, held.allocation.memory, held.allocation.offset);
    if (r != VK_SUCCESS) return vk_check(r, Vk_Error::Out_Of_Device_Memory);

    // A plain image used only for transfers needs no view, and Vulkan does not allow one for it.
    // Transfer source and destination together mask to 0 and leave the view null; adding sampled
    // usage leaves a bit and makes one. The bit added for poisoning is masked too, so it does not
    // change the outcome.
    const bool wants_view =
        kind != Image_Kind::Plain ||
        (usage & ~uint32_t(VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT)) != 0;
    if (wants_view) {
        VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        v.image = held.image;
        v.format = format;
        switch (kind) {
        case Image_Kind::Plain:
            v.viewType = VK_IMAGE_VIEW_TYPE_2D;
            v.subresourceRange = {aspect_of_format(format), 0, levels, 0, 1};
            break;
        case Image_Kind::Array:
            v.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            v.subresourceRange = {array_view_aspect(format), 0, levels, 0, layers};
            break;
        case Image_Kind::Volume:
            v.viewType = VK_IMAGE_VIEW_TYPE_3D;
            // The slices of a volume are not array layers, so the view names one layer and still
            // reaches the full depth.
            v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            break;
        case Image_Kind::Cube:
            v.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
            v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, levels, 0, 6};
            break;
        }
        r = vk.vkCreateImageView(device, &v, nullptr, &held.view);
        if (r != VK_SUCCESS) return vk_check(r, Vk_Error::Out_Of_Device_Memory);
    }

    out.image = held.image;
    out.view = held.view;
    out.format = uint32_t(format);
    out.width = width;
    out.height = height;
    // Zero for everything but volumes.
    out.depth = kind == Image_Kind::Volume ? depth_or_layers : 0;
    out.mip_levels = levels;
    out.samples = kind == Image_Kind::Plain ? samples : 1;
    out.usage = usage;
    out.layout = VK_IMAGE_LAYOUT_UNDEFINED;
    out.allocation = held.allocation;
    // From here out owns the handles. Without this the guard's destructor would destroy them on
    // return.
    held.release();
    // The layer count is passed along because out does not record it.
    poison_image(a, out, layers, site);
    return Vk_Error::None;
}

}  // namespace

uint64_t gpu_release_count() { return releases.load(); }

// Destroys in reverse order of creation: the view before its image, and the memory after whatever
// was bound to it. After an early failure the allocation is still empty, so block_free is called
// with an empty one.
Resource_Guard::~Resource_Guard() {
    const VkDevice device = allocator_.device->device;
    if (view) vk.vkDestroyImageView(device, view, nullptr);
    if (image) vk.vkDestroyImage(device, image, nullptr);
    if (buffer) vk.vkDestroyBuffer(device, buffer, nullptr);
    block_free(allocator_, allocation);
}

// Forgets the handles without destroying them, so it must come after they have been copied out.
void Resource_Guard::release() {
    buffer = VK_NULL_HANDLE;
    image = VK_NULL_HANDLE;
    view = VK_NULL_HANDLE;
    allocation = Allocation{};
}

// Tries property sets from the strictest to the loosest and takes the lowest matching index. Bit i
// of allowed admits type i: with allowed 0b110, type 0 is passed over even if its properties fit.
// The result is empty when no admitted type meets the loosest test.
std::optional<uint32_t> choose_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t allowed,
                                           bool host_visible, bool readback, bool device_only, bool prefer_bar) {
    auto first = [&](auto&& match) -> std::optional<uint32_t> {
        // The limit of 32 keeps the shift within the width of the mask.
        for (uint32_t i = 0; i < memory.memoryTypeCount && i < 32; ++i)
            if ((allowed & (1u << i)) && match(memory.memoryTypes[i].propertyFlags)) return i;
        return std::nullopt;
    };
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    constexpr VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    constexpr VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    std::optional<uint32_t> found;
    if (host_visible) {
        // Memory that is both device-local and host-visible lets the CPU write straight to where
        // the GPU reads.
        if (prefer_bar && !readback) found = first([&](auto f) { return has(f, local | visible | coherent); });
        if (!found && readback) {
            // CPU reads from uncached memory are slow, so readback looks for cached types, first
            // outside device-local memory and then anywhere.
            found = first([&](auto f) { return has(f, visible | coherent | cached) && !(f & local); });
            if (!found) found = first([&](auto f) { return has(f, visible | coherent | cached); });
        }
        if (!found) found = first([&](auto f) { return has(f, visible | coherent); });
        // The last resort may not be coherent. CPU writes there need allocation_flush and CPU
        // reads need allocation_invalidate.
        if (!found) found = first([&](auto f) { return has(f, visible); });
    } else {
        // Leaves host-visible device memory to others where a purely local type exists, and
        // otherwise falls through to any local type.
        if (device_only) found = first([&](auto f) { return has(f, local) && !(f & visible); });
        if (!found) found = first([&](auto f) { return has(f, local); });
        if (!found) found = first([&](auto) { return true; });
    }
    return found;
}

Vk_Error alloc_buffer(Gpu_Allocator& a, Gpu_Buffer& out, uint64_t size, uint32_t usage, bool host_visible,
                      bool readback, bool device_only, Allocation_Site site) {
    out = Gpu_Buffer{};
    // Vulkan does not allow a buffer of size 0, so it is refused along with sizes over the whole
    // budget, before anything is created.
    if (size == 0 || size > a.vram_budget) {
        report_refusal(a, size, true);
        return Vk_Error::Out_Of_Device_Memory;
    }
    const VkDevice device = a.device->device;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    Resource_Guard held(a);
    VkResult r = vk.vkCreateBuffer(device, &info, nullptr, &held.buffer);
    if (r != VK_SUCCESS) return vk_check(r, Vk_Error::Out_Of_Device_Memory);
    VkMemoryRequirements req{};
    vk.vkGetBufferMemoryRequirements(device, held.buffer, &req);
    // Only a preference: where no such memory type exists, choose_memory_type goes on to any
    // coherent host-visible one. Readback buffers never ask for it.
    const bool prefer_bar = host_visible && !readback && (usage & 0x800F0u) != 0;
    const auto type = choose_memory_type(a.device->memory_properties, req.memoryTypeBits, host_visible, readback,
                                         device_only, prefer_bar);
    if (!type) return Vk_Error::Out_Of_Device_Memory;
    Vk_Error e;
    std::tie(e, held.allocation) = reserve(a, {req.size, req.alignment}, *type, true, host_visible, site);
    if (e != Vk_Error::None) return e;
    r = vk.vkBindBufferMemory(device, held.buffer, held.allocation.memory, held.allocation.offset);
    if (r != VK_SUCCESS) return vk_check(r, Vk_Error::Out_Of_Device_Memory);
    out.buffer = held.buffer;
    // The size asked for, which can be smaller than the one reserved, since the driver may round
    // req.size up.
    out.size = size;
    out.usage = usage;
    out.allocation = held.allocation;
    held.release();
    return Vk_Error::None;
}

Vk_Error alloc_image_ms(Gpu_Allocator& a, Gpu_Image& out, uint32_t width, uint32_t height, uint32_t mip_levels,
                        VkFormat format, uint32_t usage, uint32_t samples, Allocation_Site site) {
    return make_image(a, out, {Image_Kind::Plain, width, height, 1, mip_levels, format, usage, samples}, site);
}

Vk_Error alloc_array_image(Gpu_Allocator& a, Gpu_Image& out, uint32_t width, uint32_t height, uint32_t layers,
                           VkFormat format, uint32_t usage, uint32_t mip_levels, Allocation_Site site) {
    return make_image(a, out, {Image_Kind::Array, width, height, layers, mip_levels, format, usage, 1}, site);
}

Vk_Error alloc_image_3d(Gpu_Allocator& a, Gpu_Image& out, uint32_t width, uint32_t height, uint32_t depth,
                        VkFormat format, uint32_t usage, Allocation_Site site) {
    return make_image(a, out, {Image_Kind::Volume, width, height, depth, 1, format, usage, 1}, site);
}

Vk_Error alloc_cube_image(Gpu_Allocator& a, Gpu_Image& out, uint32_t face_size, uint32_t mip_levels, VkFormat format,
                          uint32_t usage, Allocation_Site site) {
    // Cube-compatible images must be square, hence one size for both sides.
    return make_image(a, out, {Image_Kind::Cube, face_size, face_size, 6, mip_levels, format, usage, 1}, site);
}

// The GPU must have finished with the buffer. Blanking the struct at the end makes a second call
// return at once.
void gpu_buffer_destroy(Gpu_Allocator& a, Gpu_Buffer& buffer) {
    if (!buffer.buffer) return;
    vk.vkDestroyBuffer(a.device->device, buffer.buffer, nullptr);
    ++releases;
    block_free(a, buffer.allocation);
    buffer = Gpu_Buffer{};
}

void gpu_image_destroy(Gpu_Allocator& a, Gpu_Image& image) {
    if (!image.image) return;
    if (image.view) vk.vkDestroyImageView(a.device->device, image.view, nullptr);
    vk.vkDestroyImage(a.device->device, image.image, nullptr);
    ++releases;
    // Given back only after the image is gone, so the range is not handed out again while an image
    // is still bound to it.
    block_free(a, image.allocation);
    image = Gpu_Image{};
}

namespace {

// The allocation's bytes widened to the non-coherent atom, cut at its block.
VkMappedMemoryRange atom_range(const Gpu_Allocator& a, const Allocation& allocation) {
    const Memory_Block& block = a.blocks[size_t(allocation.block)];
    // Vulkan wants such ranges on atom boundaries. With an atom of 64, offset 100 and size 50,
    // start is 64 and end is 192, a range of 128 bytes.
    const uint64_t start = allocation.offset / a.atom * a.atom;
    uint64_t end = (allocation.offset + allocation.size + a.atom - 1) / a.atom * a.atom;
    // A range may also end exactly at the end of the memory. If the block in that example had 180
    // bytes, end would be 180 and the size 116.
    if (end > block.size) end = block.size;
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = allocation.memory;
    range.offset = start;
    range.size = end - start;
    return range;
}

}  // namespace

// Call it after the CPU has written and before the GPU work that reads the bytes is submitted.
// Unmapped or empty allocations are passed over, so callers need not test for them.
void allocation_flush(const Gpu_Allocator& a, const Allocation& allocation) {
    if (!allocation.mapped || allocation.size == 0) return;
    const VkMappedMemoryRange range = atom_range(a, allocation);
    vk.vkFlushMappedMemoryRanges(a.device->device, 1, &range);
}

// The counterpart for readback: call it once the GPU has finished writing and before the CPU
// reads, or stale cached bytes may be seen on non-coherent memory.
void allocation_invalidate(const Gpu_Allocator& a, const Allocation& allocation) {
    if (!allocation.mapped || allocation.size == 0) return;
    const VkMappedMemoryRange range = atom_range(a, allocation);
    vk.vkInvalidateMappedMemoryRanges(a.device->device, 1, &range);
}

}  // namespace tarnwick::render
