/*
 * Picks how many samples per pixel a context can render with, keeps its multisampled colour and
 * depth images at that count, and offers a probe that tries a multisampled draw and resolve on the
 * device. Allocation starts from the highest count allowed by both the request and the device, and
 * steps down when memory or the driver refuses. The context's sample_count is the shared state:
 * above 1 it goes with a live pair of images, and 1 means there are none.
 */
#include "gpu/context.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"
#include "target/target.h"

namespace tarnwick::render {

// Rounds down to 8, 4, 2 or 1. The tests run from high to low so that a refusal falls through to
// the next: n = 6 starts at 4, and with only 2 supported ends at 2.
uint32_t choose_sample_count(uint32_t n, VkSampleCountFlags supported) {
    if (n < 2) return 1;
    uint32_t choice = n >= 8 ? 8 : (n >= 4 ? 4 : 2);
    if (choice == 8 && !(supported & VK_SAMPLE_COUNT_8_BIT)) choice = 4;
    if (choice == 4 && !(supported & VK_SAMPLE_COUNT_4_BIT)) choice = 2;
    if (choice == 2 && !(supported & VK_SAMPLE_COUNT_2_BIT)) choice = 1;
    return choice;
}

// Borrows the first context's command buffer and waits for it, so that context must not be
// recording or in use. The answer is an error code; the resolved pixels are not read back.
Vk_Error multisample_probe(Render_Target& t, uint32_t samples) {
    if (!t.device || t.pool.contexts.empty()) return Vk_Error::No_Device;
    const Device& device = *t.device;
    Render_Context& c = t.pool.contexts[0];
    constexpr uint32_t side = 16;
    constexpr VkFormat format = VK_FORMAT_R16G16B16A16_SFLOAT;
    Gpu_Image many, one;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
    // Each exit after this point goes through here, with handles not yet made still null.
    const auto done = [&](Vk_Error e) {
        if (pipeline) vk.vkDestroyPipeline(device.device, pipeline, nullptr);
        if (layout) vk.vkDestroyPipelineLayout(device.device, layout, nullptr);
        gpu_image_destroy(t.allocator, many);
        gpu_image_destroy(t.allocator, one);
        return e;
    };
    if (Vk_Error e = alloc_image_ms(t.allocator, many, side, side, 1, format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                    samples);
        e != Vk_Error::None)
        return done(e);
    if (Vk_Error e = alloc_image_ms(t.allocator, one, side, side, 1, format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
        e != Vk_Error::None)
        return done(e);
    const VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    if (Vk_Error e = vk_check(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &layout),
                              Vk_Error::No_Feature);
        e != Vk_Error::None)
        return done(e);
    Graphics_Pipeline_Desc desc;
    desc.vert = "fullscreen.vert";
    desc.frag = "multisample_probe.frag";
    desc.layout = layout;
    desc.colour_formats[0] = format;
    // Must match the sample count of the image drawn to, or the pipeline cannot be used with it.
    desc.sample_count = samples;
    if (Vk_Error e = create_graphics_pipeline(device, desc, pipeline); e != Vk_Error::None) return done(e);

    // The triangle is drawn in one pass and resolved at the end of a second:
    // the resolve that fails is one in a command buffer that drew before it.
    if (Vk_Error e = begin_one_shot(c); e != Vk_Error::None) return done(e);
    const VkCommandBuffer cb = c.command_buffer;
    for (Gpu_Image* image : {&many, &one})
        image_transition(cb, *image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const VkViewport viewport{0, 0, float(side), float(side), 0, 1};
    const VkRect2D scissor{{0, 0}, {side, side}};
    // The first pass clears and stores the samples so that the second can load them. The second
    // resolves their average into the single-sample image, after which the samples themselves may
    // be dropped.
    for (int pass = 0; pass < 2; ++pass) {
        VkRenderingAttachmentInfo colour =
            colour_attachment(many.view, pass == 0 ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
                              pass == 0 ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE);
        if (pass == 1) resolve_into(colour, VK_RESOLVE_MODE_AVERAGE_BIT, one.view);
        begin_rendering(cb, side, side, std::span(&colour, 1), nullptr);
        vk.vkCmdSetViewport(cb, 0, 1, &viewport);
        vk.vkCmdSetScissor(cb, 0, 1, &scissor);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        vk.vkCmdDraw(cb, 3, 1, 0, 0);
        vk.vkCmdEndRendering(cb);
        // Separate rendering passes are not ordered by themselves: the load in the second reads
        // what the first wrote, and its draw writes there again, hence both read and write access
        // on the receiving side.
        if (pass == 0)
            memory_barrier(cb, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    }
    // The argument is evaluated first, so the wait is over before the cleanup destroys what the
    // commands used.
    return done(submit_and_wait(c));
}

// The GPU must be done with both images. Resetting the count along with them keeps sample_count
// from naming images that are gone.
void msaa_destroy(Gpu_Allocator& a, Render_Context& c) {
    for (Gpu_Image* image : {&c.msaa_colour_a, &c.msaa_depth}) gpu_image_destroy(a, *image);
    c.sample_count = 1;
}

// The return value equals c.sample_count on every path. Old images may be destroyed here, so no
// submitted work may still be using them.
uint32_t context_ensure_msaa(Gpu_Allocator& a, Render_Context& c, uint32_t n) {
    // Without a device, or when either format query fails, the mask stays at one sample and
    // multisampling is off.
    VkSampleCountFlags mask = VK_SAMPLE_COUNT_1_BIT;
    if (c.device && c.device->physical_device) {
        VkImageFormatProperties colour{}, depth{};
        const VkResult rc = vk.vkGetPhysicalDeviceImageFormatProperties(
            c.device->physical_device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, &colour);
        const VkResult rd = vk.vkGetPhysicalDeviceImageFormatProperties(
            c.device->physical_device, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, &depth);
        if (rc == VK_SUCCESS && rd == VK_SUCCESS) {
            const VkPhysicalDeviceLimits& l = c.device->properties.limits;
            // Colour and depth are used at one common count, so it has to be in all four masks:
            // colour up to 8 and depth up to 4 leave 1, 2 and 4, and a request for 8 gets 4.
            mask = (l.framebufferColorSampleCounts & l.framebufferDepthSampleCounts & colour.sampleCounts &
                    depth.sampleCounts) |
                   VK_SAMPLE_COUNT_1_BIT;
        }
    }
    uint32_t choice = choose_sample_count(n, mask);
    // Only the count is compared, not the size: after a change of render size, msaa_destroy has to
    // run before this call for new images to be made.
    if (choice == c.sample_count) {
        if (choice == 1) return 1;
        if (c.msaa_colour_a.image) return choice;
    }
    // Releasing the old pair first avoids holding two sets of multisampled images in memory at
    // once.
    msaa_destroy(a, c);
    if (choice < 2) return 1;
    while (choice >= 2) {
        const Vk_Error e1 = alloc_image_ms(a, c.msaa_colour_a, c.render_width, c.render_height, 1,
                                           VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, choice);
        // A failed colour allocation carries its error through, so depth is not attempted and a
        // single test below covers both.
        const Vk_Error e3 = e1 != Vk_Error::None
                                ? e1
                                : alloc_image_ms(a, c.msaa_depth, c.render_width, c.render_height, 1,
                                                 VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                 choice);
        if (e3 == Vk_Error::None) {
            c.sample_count = choice;
            return choice;
        }
        // Frees a colour image whose depth partner failed before the next try at half the count:
        // 8, then 4, then 2. After 2 fails, the frame goes on with one sample.
        msaa_destroy(a, c);
        if (choice < 4) break;
        choice /= 2;
    }
    c.sample_count = 1;
    return 1;
}

}  // namespace tarnwick::render
