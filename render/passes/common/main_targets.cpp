/*
 * Sets up rendering and viewport state for passes that draw on top of an already drawn frame.
 * begin_over_main_targets moves both images to the layouts it needs, opens the rendering and sets
 * the viewport, leaving the caller to draw and to end the rendering.
 */
#include "passes/common/main_targets.h"

#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

// The viewport starts at the bottom and has a negative height: at height 1080, clip y of 1 lands
// on row 0 and -1 on row 1080. The scissor is in pixels and is not flipped.
void set_main_viewport(VkCommandBuffer cb, uint32_t width, uint32_t height) {
    // Flipped: world up is the picture's up, and counter-clockwise faces stay
    // the front.
    const VkViewport viewport{0, float(height), float(width), -float(height), 0, 1};
    const VkRect2D scissor{{0, 0}, {width, height}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
}

VkRenderingAttachmentInfo unattached_normals() {
    return colour_attachment(VK_NULL_HANDLE, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE);
}

void begin_over_main_targets(VkCommandBuffer cb, Render_Context& c) {
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    const VkRenderingAttachmentInfo colour[2] = {
        colour_attachment(c.colour.view, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE),
        unattached_normals()};
    // The read-only layout allows depth tests but no depth writes, and the store operation NONE
    // leaves the contents as they are without counting as a write.
    const VkRenderingAttachmentInfo depth = depth_attachment(
        c.depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_NONE);
    begin_rendering(cb, c.render_width, c.render_height, colour, &depth);
    set_main_viewport(cb, c.render_width, c.render_height);
}

// The products are 64-bit, so a very large output size cannot wrap round to a small match. 3840 x
// 2160 for 1920 x 1080 is true; 3840 x 2159 is not.
bool drawn_at_twice_the_output(uint32_t drawn_width, uint32_t drawn_height, uint32_t output_width,
                               uint32_t output_height) {
    return output_width > 0 && output_height > 0 && uint64_t(drawn_width) == 2ull * output_width &&
           uint64_t(drawn_height) == 2ull * output_height;
}

}  // namespace tarnwick::render
