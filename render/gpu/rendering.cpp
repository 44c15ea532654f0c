/*
 * Builds attachment descriptions for dynamic rendering and opens passes over them.
 * record_fullscreen_pass joins the pieces: it transitions its targets, describes them, begins
 * rendering, sets all state, draws and ends.
 */
#include "gpu/rendering.h"

#include "gpu/context.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

VkRenderingAttachmentInfo attachment(VkImageView view, VkImageLayout layout, VkAttachmentLoadOp load,
                                     VkAttachmentStoreOp store) {
    // The remaining fields stay zero, which means no resolve until resolve_into sets one.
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

// Copies the layout as it is now, so the attachment's own layout must be final before this call.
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
    // No stencil attachment is ever given, so stencil contents are neither loaded nor written.
    info.pDepthAttachment = depth;
    vk.vkCmdBeginRendering(cb, &info);
}

void record_fullscreen_pass(VkCommandBuffer cb, VkPipelineLayout layout, VkPipeline pipeline, VkDescriptorSet set,
                            const void* push, uint32_t push_size, Gpu_Image& target, Gpu_Image* second, bool keep) {
    VkRenderingAttachmentInfo attachments[2]{};
    uint32_t count = 0;
    // The order fixes the shader outputs: target is location 0 and second, when given, location 1.
    // The area comes from target alone, so second must be at least as large.
    for (Gpu_Image* image : {&target, second}) {
        if (!image) continue;
        // Barriers cannot be recorded this way once rendering has begun, so both transitions come
        // first. With keep the load operation reads the old contents, hence the added read access.
        image_transition(cb, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                         keep ? VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT
                              : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
        attachments[count++] = colour_attachment(
            image->view, keep ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE);
    }
    begin_rendering(cb, target.width, target.height, {attachments, count}, nullptr);
    const VkViewport viewport{0.0f, 0.0f, float(target.width), float(target.height), 0.0f, 1.0f};
    const VkRect2D scissor{{0, 0}, {target.width, target.height}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &set, 0, nullptr);
    // The pipeline layout must declare a fragment-stage push range that covers push_size bytes
    // from offset 0.
    vk.vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, push_size, push);
    // No vertex buffer is bound, so the vertex shader has to derive the three positions from the
    // vertex index.
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
}

}  // namespace tarnwick::render
