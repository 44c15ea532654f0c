// Samplers: one description record and the one procedure that makes a
// VkSampler of it.
#pragma once

#include <vulkan/vulkan.h>

#include "gpu/device.h"

namespace tarnwick::render {

// The defaults are the point-sampling, edge-clamped sampler of the compute
// passes, limited to mip level 0.
struct Sampler_Desc {
    VkFilter filter = VK_FILTER_NEAREST;  // magnification and minification
    VkSamplerMipmapMode mipmap = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    VkSamplerAddressMode address_u = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    VkSamplerAddressMode address_vw = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    float max_lod = 0.0f;  // the level range is 0 .. max_lod
    bool compare = false;  // depth comparison with less-or-equal
    VkBorderColor border = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
};

// No_Feature (Device_Lost, Out_Of_Device_Memory as vk_check maps them) when
// the driver refuses; `out` is then null. A refusal is logged at `location`.
Vk_Error create_sampler(const Device& device, const Sampler_Desc& desc, VkSampler& out,
                        Source_Location location = Source_Location::current());

}  // namespace tarnwick::render
