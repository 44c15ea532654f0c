// Dynamic rendering: the attachment descriptions and the one call that opens
// a rendering pass over them.
#pragma once

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

namespace tarnwick::render {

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

}  // namespace tarnwick::render
