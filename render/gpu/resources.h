// Buffers and images: every Vulkan buffer and image of the helper comes from
// these five procedures, which create the object, take memory from the GPU
// allocator, bind it, make the view, and poison the object when asked to.
// On failure the record is all zero and nothing is left behind: what was made
// so far is held by a Resource_Guard until the record takes it over.
#pragma once

#include <cstdint>
#include <optional>

#include "gpu/alloc.h"

namespace tarnwick::render {

struct Gpu_Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    uint64_t size = 0;
    uint32_t usage = 0;
    Allocation allocation;
};

struct Gpu_Image {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t format = 0;
    uint32_t width = 0, height = 0;
    uint32_t depth = 0;
    uint32_t mip_levels = 0;
    uint32_t samples = 0;
    uint32_t usage = 0;
    uint32_t layout = VK_IMAGE_LAYOUT_UNDEFINED;
    Allocation allocation;
};

// Holds a buffer or image that is being made, its view and the memory taken
// for it. Unless release() hands them over, the destructor destroys the view
// and the object and gives the memory back, so every failure path on the way
// to a bound, finished record is a plain return. Not counted as a release
// (gpu_release_count counts finished records only).
class Resource_Guard {
public:
    explicit Resource_Guard(Gpu_Allocator& a) : allocator_(a) {}
    ~Resource_Guard();
    Resource_Guard(const Resource_Guard&) = delete;
    Resource_Guard& operator=(const Resource_Guard&) = delete;

    // Forgets everything held: the caller owns it from here.
    void release();

    VkBuffer buffer = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    Allocation allocation;

private:
    Gpu_Allocator& allocator_;
};

// Out_Of_Device_Memory for a size of 0 or above the VRAM budget (with the
// refusal report), for no fitting memory type (silently), or for a refusal
// of the allocator; vk_check's code for Vulkan failures.
Vk_Error alloc_buffer(Gpu_Allocator& allocator, Gpu_Buffer& out, uint64_t size, uint32_t usage, bool host_visible,
                      bool readback, bool device_only, Allocation_Site site = Allocation_Site::here());
Vk_Error alloc_image_ms(Gpu_Allocator& allocator, Gpu_Image& out, uint32_t width, uint32_t height, uint32_t mip_levels,
                        VkFormat format, uint32_t usage, uint32_t samples,
                        Allocation_Site site = Allocation_Site::here());
Vk_Error alloc_array_image(Gpu_Allocator& allocator, Gpu_Image& out, uint32_t width, uint32_t height, uint32_t layers,
                           VkFormat format, uint32_t usage, uint32_t mip_levels,
                           Allocation_Site site = Allocation_Site::here());
Vk_Error alloc_image_3d(Gpu_Allocator& allocator, Gpu_Image& out, uint32_t width, uint32_t height, uint32_t depth,
                        VkFormat format, uint32_t usage, Allocation_Site site = Allocation_Site::here());
Vk_Error alloc_cube_image(Gpu_Allocator& allocator, Gpu_Image& out, uint32_t face_size, uint32_t mip_levels,
                          VkFormat format, uint32_t usage, Allocation_Site site = Allocation_Site::here());

// Destroy the object, give the memory back and zero the record; nothing for
// an empty record.
void gpu_buffer_destroy(Gpu_Allocator& allocator, Gpu_Buffer& buffer);
void gpu_image_destroy(Gpu_Allocator& allocator, Gpu_Image& image);
// Buffers and images destroyed so far in this process.
uint64_t gpu_release_count();

std::optional<uint32_t> choose_memory_type(const VkPhysicalDeviceMemoryProperties& memory, uint32_t allowed,
                                           bool host_visible, bool readback, bool device_only, bool prefer_bar);

// Flushes a mapped allocation's range widened to the non-coherent atom.
void allocation_flush(const Gpu_Allocator& allocator, const Allocation& allocation);
// The same range made visible to the host before it reads a mapped
// allocation (needed where host-visible memory is not coherent).
void allocation_invalidate(const Gpu_Allocator& allocator, const Allocation& allocation);

}  // namespace tarnwick::render
