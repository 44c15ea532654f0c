// The resident forward scene recorded into a render context's targets and
// read back, for the tests that look at what the scene draws.
#include <gtest/gtest.h>

#include "engine/frame/light_stages.h"
#include "frame_data/frame_constants.h"
#include "gpu/context.h"
#include "gpu/rendering.h"
#include "gpu/resources.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "passes/common/main_targets.h"
#include "passes/forward/scene_upload.h"

namespace tw_render_test {

using namespace tarnwick::render;

std::vector<uint16_t> draw_scene_and_read(Forward_Pass& f, Render_Context& c, Gpu_Allocator& a,
                                          const Request_View& view) {
    std::vector<uint16_t> out;
    const uint32_t w = c.render_width, h = c.render_height;
    Gpu_Buffer readback;
    EXPECT_EQ(alloc_buffer(a, readback, uint64_t(w) * h * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false),
              Vk_Error::None);
    // The request's lights, as frame drawing writes them before any sample.
    light_list_into(f.light_list, view);
    light_buffer_update(f.light_buffer, a, f.light_list.lights());
    EXPECT_EQ(begin_one_shot(c), Vk_Error::None);
    const VkCommandBuffer cb = c.command_buffer;
    // The frame's constants as the request gives them (the emitter
    // strength among them), as frame drawing uploads them before the scene.
    frame_constants_upload(cb, f.frame_constants, frame_constants_build(view, Frame_Constants_Inputs{}));
    pieces_select_camera(cb, f, c, view, {0, 0});
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    const VkRenderingAttachmentInfo colour[2] = {
        colour_attachment(c.colour.view, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE),
        unattached_normals()};
    const VkRenderingAttachmentInfo depth = depth_attachment(c.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    begin_rendering(cb, w, h, colour, &depth);
    EXPECT_EQ(record_opaque_scene(cb, f, c, view, {0, 0}), Vk_Error::None);
    vk.vkCmdEndRendering(cb);
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {w, h, 1};
    vk.vkCmdCopyImageToBuffer(cb, c.colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
    EXPECT_EQ(submit_and_wait(c), Vk_Error::None);
    allocation_invalidate(a, readback.allocation);
    if (readback.allocation.mapped) {
        const auto* halves = static_cast<const uint16_t*>(readback.allocation.mapped);
        out.assign(halves, halves + size_t(w) * h * 4);
    }
    gpu_buffer_destroy(a, readback);
    return out;
}

}  // namespace tw_render_test
