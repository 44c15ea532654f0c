// Dynamic rendering: the attachment descriptions and the one call that opens
// a rendering pass over them.
#pragma once

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

namespace tarnwick::render {

struct Gpu_Image;

// A colour attachment in COLOR_ATTACHMENT_OPTIMAL; `clear` is used when
// `load` is CLEAR.
VkRenderingAttachmentInfo colour_attachment(VkImageView view, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
                                            VkClearColorValue clear = {});
// A depth attachment in `layout`, cleared to 1.0 (far) when `load` is CLEAR.
VkRenderingAttachmentInfo depth_attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                           VkAttachmentStoreOp store);
// The multisampled attachment `a` is resolved with `mode` into `view`, which
// is in the same layout as `a`.
void resolve_into(VkRenderingAttachmentInfo& a, VkResolveModeFlagBits mode, VkImageView view);

// Opens rendering of one layer over the `width` x `height` area at the
// origin into the colour attachments and the depth one (null: none).
void begin_rendering(VkCommandBuffer cb, uint32_t width, uint32_t height,
                     std::span<const VkRenderingAttachmentInfo> colour, const VkRenderingAttachmentInfo* depth);

// One fullscreen fragment pass into `target` (and `second`): the targets go
// to COLOR_ATTACHMENT_OPTIMAL and stay there, their contents loaded with
// `keep` and discarded otherwise; the viewport of the target, three
// vertices.
void record_fullscreen_pass(VkCommandBuffer cb, VkPipelineLayout layout, VkPipeline pipeline, VkDescriptorSet set,
                            const void* push, uint32_t push_size, Gpu_Image& target, Gpu_Image* second,
                            bool keep = false);

}  // namespace tarnwick::render
