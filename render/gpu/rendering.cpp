#include "gpu/rendering.h"

#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                     VkAttachmentStoreOp store) {
    VkRenderingAttachmentInfo a{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    a.imageView = view;
    a.imageLayout = layout;
    a.loadOp = load;
    a.storeOp = store;
    return a;
}

}  // namespace

VkRenderingAttachmentInfo colour_attachment(VkImageView view, VkAttachmentLoadOp load, VkAttachmentStoreOp store,
                                            VkClearColorValue clear) {
    VkRenderingAttachmentInfo a = attachment(view, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, load, store);
    a.clearValue.color = clear;
    return a;
}

VkRenderingAttachmentInfo depth_attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                           VkAttachmentStoreOp store) {
    VkRenderingAttachmentInfo a = attachment(view, layout, load, store);
    a.clearValue.depthStencil = {1.0f, 0};
    return a;
}

void resolve_into(VkRenderingAttachmentInfo& a, VkResolveModeFlagBits mode, VkImageView view) {
    a.resolveMode = mode;
    a.resolveImageView = view;
    a.resolveImageLayout = a.imageLayout;
}

void begin_rendering(VkCommandBuffer cb, uint32_t width, uint32_t height,
                     std::span<const VkRenderingAttachmentInfo> colour, const VkRenderingAttachmentInfo* depth) {
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = uint32_t(colour.size());
    info.pColorAttachments = colour.data();
    info.pDepthAttachment = depth;
    vk.vkCmdBeginRendering(cb, &info);
}

}  // namespace tarnwick::render
