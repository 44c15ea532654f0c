/*
 * Fills the layers of one array image with procedural masks as lights come to use them.
 * light_patterns_prepare collects the kinds the lights name, leaves out those already generated,
 * draws the rest into a staging buffer on the CPU and copies them over in a single submission. The
 * generated flags carry this from frame to frame and mean something only together with the image
 * and allocator beside them.
 */
#include "passes/common/light_patterns.h"

#include <cstring>
#include <vector>

#include "env/gobo.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {
namespace {

constexpr uint32_t pattern_layers = 5;

}  // namespace

void light_patterns_release(Light_Patterns& p) {
    if (p.allocator) gpu_image_destroy(*p.allocator, p.image);
    p = Light_Patterns{};
}

Vk_Error light_patterns_prepare(Light_Patterns& p, std::span<const Frame_Light> lights, Render_Context& context,
                                Gpu_Allocator& allocator) {
    std::array<bool, 5> wanted{};
    // Pattern 5 marks layer 3; patterns below 2 and above 6 have no layer and are passed over.
    for (const Frame_Light& l : lights)
        if (l.pattern >= 2 && l.pattern <= 6) wanted[size_t(l.pattern - 2)] = true;
    std::vector<uint32_t> layers;
    // Must come before the list is built: the release clears the generated flags, and stale ones
    // would leave out layers the new image does not hold.
    if (p.allocator != &allocator) light_patterns_release(p);
    for (uint32_t k = 0; k < pattern_layers; ++k)
        if (wanted[k] && !p.generated[k]) layers.push_back(k);
    if (layers.empty()) return Vk_Error::None;
    if (!p.image.image) {
        p.allocator = &allocator;
        p.generated = {};
        const Vk_Error e = alloc_array_image(allocator, p.image, gobo_side, gobo_side, pattern_layers,
                                             VK_FORMAT_R8G8B8A8_UNORM,
                                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1);
        if (e != Vk_Error::None) {
            p = Light_Patterns{};
            return e;
        }
    }
    Gpu_Buffer staging;
    Vk_Error e = alloc_buffer(allocator, staging, uint64_t(layers.size()) * gobo_mask_bytes,
                              VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false);
    if (e != Vk_Error::None) return e;
    auto* bytes = static_cast<uint8_t*>(staging.allocation.mapped);
    if (!bytes) {
        gpu_buffer_destroy(allocator, staging);
        return Vk_Error::Out_Of_Device_Memory;
    }
    std::vector<VkBufferImageCopy> regions;
    // Pictures are packed by their place in the list, not by layer: with layers 1 and 4 to
    // generate, layer 4 is read from offset gobo_mask_bytes.
    for (size_t i = 0; i < layers.size(); ++i) {
        gobo_pattern({bytes + i * gobo_mask_bytes, gobo_mask_bytes}, Gobo_Kind(layers[i] + 2), 0.0f);
        VkBufferImageCopy r{};
        r.bufferOffset = i * gobo_mask_bytes;
        r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layers[i], 1};
        r.imageExtent = {gobo_side, gobo_side, 1};
        regions.push_back(r);
    }
    allocation_flush(allocator, staging.allocation);
    if ((e = begin_one_shot(context)) == Vk_Error::None) {
        const VkCommandBuffer cb = context.command_buffer;
        image_transition(cb, p.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_WRITE_BIT);
        vk.vkCmdCopyBufferToImage(cb, staging.buffer, p.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  uint32_t(regions.size()), regions.data());
        image_transition(cb, p.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        e = submit_and_wait(context);
    }
    // The copy reads this buffer, so it may go only after the submission has been waited for.
    gpu_buffer_destroy(allocator, staging);
    if (e != Vk_Error::None) return e;
    // Marked last, so that the layers of a failed submission are generated again by the next call.
    for (uint32_t k : layers) p.generated[k] = true;
    return Vk_Error::None;
}

}  // namespace tarnwick::render
