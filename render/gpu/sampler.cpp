/*
 * Copies a sampler description field by field into a Vulkan create info and makes the sampler,
 * passing the driver's result through vk_check.
 */
#include "gpu/sampler.h"

#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

Vk_Error create_sampler(const Device& device, const Sampler_Desc& desc, VkSampler& out, Source_Location location) {
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    info.magFilter = info.minFilter = desc.filter;
    info.mipmapMode = desc.mipmap;
    info.addressModeU = desc.address_u;
    info.addressModeV = info.addressModeW = desc.address_vw;
    info.compareEnable = desc.compare;
    info.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
    info.minLod = 0.0f;
    info.maxLod = desc.max_lod;
    info.borderColor = desc.border;
    // Cleared before the call, so an old value cannot pass for a new sampler.
    out = VK_NULL_HANDLE;
    return vk_check(vk.vkCreateSampler(device.device, &info, nullptr, &out), Vk_Error::No_Feature, location);
}

}  // namespace tarnwick::render
