#include "target/target.h"
#include "gpu/vk_dispatch.h"

#include <cstring>

namespace tarnwick::render {

uint32_t choose_sample_count(uint32_t n, VkSampleCountFlags supported) {
    if (n < 2) return 1;
    uint32_t choice = n >= 8 ? 8 : (n >= 4 ? 4 : 2);
    if (choice == 8 && !(supported & VK_SAMPLE_COUNT_8_BIT)) choice = 4;
    if (choice == 4 && !(supported & VK_SAMPLE_COUNT_4_BIT)) choice = 2;
    if (choice == 2 && !(supported & VK_SAMPLE_COUNT_2_BIT)) choice = 1;
    return choice;
}

bool multisample_resolve_crashes(const VkPhysicalDeviceProperties& p) {
    // Mesa's lavapipe before 23 dies on its own worker thread (a null
    // write) in the multisample resolve of a command buffer that has drawn
    // anything before it: the resolve at the end of dynamic rendering and
    // vkCmdResolveImage alike, with the validation layer silent. Nothing
    // the helper records can be mended around it, so such a device draws
    // at one sample.
    const bool lavapipe = std::strncmp(p.deviceName, "llvmpipe", 8) == 0;
    return lavapipe && (p.driverVersion >> 22) < 23;  // Mesa packs its version as major << 22
}

void msaa_destroy(Gpu_Allocator& a, Render_Context& c) {
    for (Gpu_Image* image : {&c.msaa_colour_a, &c.msaa_colour_b, &c.msaa_depth}) gpu_image_destroy(a, *image);
    c.sample_count = 1;
}

uint32_t context_ensure_msaa(Gpu_Allocator& a, Render_Context& c, uint32_t n) {
    VkSampleCountFlags mask = VK_SAMPLE_COUNT_1_BIT;
    if (c.device && c.device->physical_device) {
        VkImageFormatProperties colour{}, depth{};
        const VkResult rc = vk.vkGetPhysicalDeviceImageFormatProperties(
            c.device->physical_device, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, &colour);
        const VkResult rd = vk.vkGetPhysicalDeviceImageFormatProperties(
            c.device->physical_device, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
            VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 0, &depth);
        if (rc == VK_SUCCESS && rd == VK_SUCCESS && !multisample_resolve_crashes(c.device->properties)) {
            const VkPhysicalDeviceLimits& l = c.device->properties.limits;
            mask = (l.framebufferColorSampleCounts & l.framebufferDepthSampleCounts & colour.sampleCounts &
                    depth.sampleCounts) |
                   VK_SAMPLE_COUNT_1_BIT;
        }
    }
    uint32_t choice = choose_sample_count(n, mask);
    if (choice == c.sample_count) {
        if (choice == 1) return 1;
        if (c.msaa_colour_a.image) return choice;
    }
    msaa_destroy(a, c);
    if (choice < 2) return 1;
    while (choice >= 2) {
        const Vk_Error e1 = alloc_image_ms(a, c.msaa_colour_a, c.render_width, c.render_height, 1,
                                           VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, choice);
        const Vk_Error e2 = e1 != Vk_Error::None
                                ? e1
                                : alloc_image_ms(a, c.msaa_colour_b, c.render_width, c.render_height, 1,
                                                 VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                                 choice);
        const Vk_Error e3 = e2 != Vk_Error::None
                                ? e2
                                : alloc_image_ms(a, c.msaa_depth, c.render_width, c.render_height, 1,
                                                 VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                                 choice);
        if (e3 == Vk_Error::None) {
            c.sample_count = choice;
            return choice;
        }
        msaa_destroy(a, c);
        if (choice < 4) break;
        choice /= 2;
    }
    c.sample_count = 1;
    return 1;
}

}  // namespace tarnwick::render
