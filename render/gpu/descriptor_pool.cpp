#include "gpu/descriptor_pool.h"

#include <algorithm>

#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

std::vector<VkDescriptorPoolSize> pool_sizes_for(std::span<const VkDescriptorType> bindings, uint32_t sets) {
    std::vector<VkDescriptorPoolSize> sizes;
    for (VkDescriptorType type : bindings) {
        auto same = std::find_if(sizes.begin(), sizes.end(), [&](const VkDescriptorPoolSize& s) { return s.type == type; });
        if (same == sizes.end())
            sizes.push_back({type, sets});
        else
            same->descriptorCount += sets;
    }
    return sizes;
}

Vk_Error create_descriptor_pool(const Device& device, std::span<const VkDescriptorPoolSize> per_set, uint32_t sets,
                                bool free_sets, VkDescriptorPool& out, Source_Location location) {
    std::vector<VkDescriptorPoolSize> sizes(per_set.begin(), per_set.end());
    for (VkDescriptorPoolSize& s : sizes) s.descriptorCount *= sets;
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.flags = free_sets ? VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT : 0;
    info.maxSets = std::max(1u, sets);
    info.poolSizeCount = uint32_t(sizes.size());
    info.pPoolSizes = sizes.data();
    out = VK_NULL_HANDLE;
    return vk_check(vk.vkCreateDescriptorPool(device.device, &info, nullptr, &out), Vk_Error::No_Feature, location);
}

Vk_Error create_descriptor_pool(const Device& device, std::span<const VkDescriptorType> bindings, uint32_t sets,
                                bool free_sets, VkDescriptorPool& out, Source_Location location) {
    return create_descriptor_pool(device, pool_sizes_for(bindings, 1), sets, free_sets, out, location);
}

}  // namespace tarnwick::render
