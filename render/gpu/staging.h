// Staging: the bytes the forward scene puts on the GPU go through a
// host-visible staging buffer that a one-shot command buffer copies into a
// device buffer or into mip 0 of an image (a buffer in memory that the host
// maps itself is written in place). Image copies build the mip chain
// and can read one texel (the average colour of an RGBA8 texture) back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/context.h"
#include "gpu/resources.h"

namespace tarnwick::render {

struct Staging_Copy {
    Gpu_Buffer staging;
    Gpu_Image* destination_image = nullptr;
    VkBuffer destination_buffer = VK_NULL_HANDLE;
    uint64_t destination_offset = 0;  // where in destination_buffer the bytes go
    uint64_t byte_count = 0;
    VkBuffer readback_buffer = VK_NULL_HANDLE;
    uint64_t readback_offset = 0;
};

using Staging_List = std::vector<Staging_Copy>;

// Texture loops flush the list between textures once this much is pending.
inline constexpr uint64_t staging_flush_bytes = 64ull << 20;

// An empty slice stages nothing. Out_Of_Device_Memory when the staging
// buffer has no host mapping; the allocator's error otherwise.
Vk_Error stage_bytes(const Device& device, Staging_List& list, VkBuffer destination, std::span<const uint8_t> bytes,
                     Gpu_Allocator& allocator);
// stage_bytes for a slice of any size: one at most staging_flush_bytes long
// joins the list; a longer one first submits and frees what the list holds,
// then goes up in pieces of that size, each submitted and freed before the
// next, so that a large mesh never needs its staging copy whole beside its
// device buffers.
Vk_Error stage_bytes_in_pieces(Render_Context& context, const Device& device, Staging_List& list,
                               VkBuffer destination, std::span<const uint8_t> bytes, Gpu_Allocator& allocator);
// True when every device-local memory type of the device is host visible
// (a CPU or an integrated GPU, one memory for both): a buffer there is
// written by the host in place, without a staging copy.
bool device_memory_host_mapped(const VkPhysicalDeviceMemoryProperties& memory);
// The bytes at the start of `destination`, which no submitted work uses:
// copied in place (split over the process's workers) when its memory is
// mapped, else staged as stage_bytes_in_pieces stages them.
Vk_Error write_or_stage(Render_Context& context, const Device& device, Staging_List& list,
                        const Gpu_Buffer& destination, std::span<const uint8_t> bytes, Gpu_Allocator& allocator);
// The bytes are mip 0 of the image, tightly packed.
Vk_Error stage_image(const Device& device, Staging_List& list, Gpu_Image& destination,
                     std::span<const uint8_t> pixels, Gpu_Allocator& allocator);

// Records every copy of the list into one command buffer and submits it
// (waiting when asked). The staging buffers stay in the list.
Vk_Error submit_staging_copies(Render_Context& context, Staging_List& list, bool wait, Gpu_Allocator& allocator);
// Destroys every staging buffer of the list and empties it.
void staging_release(Gpu_Allocator& allocator, Staging_List& list);
// Submits a non-empty list, waits, then releases it.
Vk_Error finish_staging(Render_Context& context, const Device& device, Staging_List& list,
                        Gpu_Allocator& allocator);

// Mip 0 of `layer` in transfer-destination layout: blits every further level
// of that layer from the one above, optionally copies texel (0, 0) of the
// last level to the readback buffer, and leaves every level of the layer
// shader-read-only (the image's recorded layout).
void build_mip_chain(VkCommandBuffer cb, Gpu_Image& image, VkBuffer readback, uint64_t readback_offset,
                     uint32_t layer = 0);

// ⌊log2(max(width, height))⌋ + 1.
uint32_t mip_levels_for(uint32_t width, uint32_t height);

// Half size (at least 1 × 1) by 2 × 2 boxes, edge pixels repeated; colour is
// averaged in linear light for R8G8B8A8_SRGB, alpha always as integers.
std::vector<uint8_t> halve_rgba8(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, VkFormat format);
// The same boxes for 8-bit texels of any channel count, each channel the
// rounded integer mean (a + b + c + d + 2) / 4.
std::vector<uint8_t> halve_box8(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t channels);

// Makes the texture image and stages its pixels, adding their byte count to
// `pending`. A refused allocation first submits and frees the pending list,
// then halves the texture while its larger side is 512 or more. Bad_Format
// for a zero side or a byte count other than width × height × 4. A texture
// larger than the device's largest 2D image is halved until it fits.
Vk_Error stage_texture_degrading(const Device& device, Render_Context& context, Staging_List& list,
                                 uint64_t& pending, Gpu_Image& out, std::span<const uint8_t> pixels, uint32_t width,
                                 uint32_t height, VkFormat format, Gpu_Allocator& allocator);

}  // namespace tarnwick::render
