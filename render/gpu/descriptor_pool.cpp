/*
 * Turns lists of descriptor types into pool sizes and creates, allocates and writes from them. The
 * sizes are merged by type first, then each create_descriptor_pool overload ends in create_pool,
 * which makes the Vulkan call and maps its result. No state is kept between calls: the caller owns
 * the pool and the sets it receives.
 */
#include "gpu/descriptor_pool.h"

#include <algorithm>

#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// Merges by type, since a binding list may name one type several times. For bindings {sampler,
// storage, sampler} and 3 sets, the first sampler adds a size of 3, storage adds 3, and the second
// sampler raises the first size to 6.
void add_sets(std::vector<VkDescriptorPoolSize>& sizes, std::span<const VkDescriptorType> bindings, uint32_t sets) {
    for (VkDescriptorType type : bindings) {
        auto same = std::find_if(sizes.begin(), sizes.end(), [&](const VkDescriptorPoolSize& s) { return s.type == type; });
        if (same == sizes.end())
            sizes.push_back({type, sets});
        else
            same->descriptorCount += sets;
    }
}

Vk_Error create_pool(const Device& device, std::span<const VkDescriptorPoolSize> sizes, uint32_t sets, bool free_sets,
                     VkDescriptorPool& out, Source_Location location) {
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    info.flags = free_sets ? VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT : 0;
    // Vulkan requires maxSets above zero, and an empty group list gives a sum of 0 here.
    info.maxSets = std::max(1u, sets);
    info.poolSizeCount = uint32_t(sizes.size());
    info.pPoolSizes = sizes.data();
    out = VK_NULL_HANDLE;
    return vk_check(vk.vkCreateDescriptorPool(device.device, &info, nullptr, &out), Vk_Error::No_Feature, location);
}

}  // namespace

std::vector<VkDescriptorPoolSize> pool_sizes_for(std::span<const VkDescriptorType> bindings, uint32_t sets) {
    std::vector<VkDescriptorPoolSize> sizes;
    add_sets(sizes, bindings, sets);
    return sizes;
}

std::vector<VkDescriptorPoolSize> pool_sizes_for(std::span<const Set_Group> groups) {
    std::vector<VkDescriptorPoolSize> sizes;
    for (const Set_Group& g : groups) add_sets(sizes, g.bindings, g.sets);
    return sizes;
}

Vk_Error create_descriptor_pool(const Device& device, std::span<const VkDescriptorPoolSize> per_set, uint32_t sets,
                                bool free_sets, VkDescriptorPool& out, Source_Location location) {
    std::vector<VkDescriptorPoolSize> sizes(per_set.begin(), per_set.end());
    // The caller's counts are for one set: 2 samplers in each of 8 sets become 16.
    for (VkDescriptorPoolSize& s : sizes) s.descriptorCount *= sets;
    return create_pool(device, sizes, sets, free_sets, out, location);
}

Vk_Error create_descriptor_pool(const Device& device, std::span<const VkDescriptorType> bindings, uint32_t sets,
                                bool free_sets, VkDescriptorPool& out, Source_Location location) {
    // Sizes for a single set are passed on, because the overload called here multiplies by `sets`;
    // passing `sets` in both places would count it twice.
    return create_descriptor_pool(device, pool_sizes_for(bindings, 1), sets, free_sets, out, location);
}

Vk_Error create_descriptor_pool(const Device& device, std::span<const Set_Group> groups, bool free_sets,
                                VkDescriptorPool& out, Source_Location location) {
    uint32_t sets = 0;
    // The set limit is the sum over the groups, while add_sets has already multiplied the
    // descriptor counts by each group's own number of sets.
    for (const Set_Group& g : groups) sets += g.sets;
    return create_pool(device, pool_sizes_for(groups), sets, free_sets, out, location);
}

Vk_Error allocate_sets(const Device& device, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                       std::span<VkDescriptorSet> out) {
    // Vulkan reads one layout per requested set, so the same layout is repeated out.size() times.
    const std::vector<VkDescriptorSetLayout> layouts(out.size(), layout);
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = pool;
    alloc.descriptorSetCount = uint32_t(out.size());
    alloc.pSetLayouts = layouts.data();
    return vk_check(vk.vkAllocateDescriptorSets(device.device, &alloc, out.data()), Vk_Error::No_Feature);
}

void write_image_and_buffer(const Device& device, VkDescriptorSet set, const VkDescriptorImageInfo& image,
                            VkBuffer buffer) {
    const VkDescriptorBufferInfo whole{buffer, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[2] = {image_write(set, 0, &image), buffer_write(set, 1, &whole)};
    vk.vkUpdateDescriptorSets(device.device, 2, writes, 0, nullptr);
}

}  // namespace tarnwick::render
