// Descriptor pools sized from what their sets hold.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/device.h"

namespace tarnwick::render {

// The pool sizes for `sets` sets that each hold one descriptor of every
// entry of `bindings` (the list a set layout is made from): one size per
// distinct type, in order of first appearance.
std::vector<VkDescriptorPoolSize> pool_sizes_for(std::span<const VkDescriptorType> bindings, uint32_t sets);

// `sets` sets of one layout, given by its binding list, in a pool that holds
// sets of several layouts.
struct Set_Group {
    std::span<const VkDescriptorType> bindings;
    uint32_t sets = 0;
};
// The pool sizes for every set of every group, one size per distinct type in
// order of first appearance.
std::vector<VkDescriptorPoolSize> pool_sizes_for(std::span<const Set_Group> groups);

// A pool for `sets` sets (at least one) that each hold `per_set`; with
// `free_sets` its sets can be freed one by one. No_Feature (or what vk_check
// maps the driver's answer to) on a refusal, logged at `location`; `out`
// is then null.
Vk_Error create_descriptor_pool(const Device& device, std::span<const VkDescriptorPoolSize> per_set, uint32_t sets,
                                bool free_sets, VkDescriptorPool& out,
                                Source_Location location = Source_Location::current());
// The same for sets of one descriptor per entry of `bindings`.
Vk_Error create_descriptor_pool(const Device& device, std::span<const VkDescriptorType> bindings, uint32_t sets,
                                bool free_sets, VkDescriptorPool& out,
                                Source_Location location = Source_Location::current());

// A pool for the sets of all `groups` (at least one set), as above.
Vk_Error create_descriptor_pool(const Device& device, std::span<const Set_Group> groups, bool free_sets,
                                VkDescriptorPool& out, Source_Location location = Source_Location::current());

// One descriptor of `type` at `binding` of `set`; what it points at is set
// by the three below.
inline VkWriteDescriptorSet descriptor_write(VkDescriptorSet set, uint32_t binding, VkDescriptorType type) {
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = binding;
    w.descriptorCount = 1;
    w.descriptorType = type;
    return w;
}
inline VkWriteDescriptorSet image_write(VkDescriptorSet set, uint32_t binding, const VkDescriptorImageInfo* info,
                                        VkDescriptorType type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {
    VkWriteDescriptorSet w = descriptor_write(set, binding, type);
    w.pImageInfo = info;
    return w;
}
inline VkWriteDescriptorSet buffer_write(VkDescriptorSet set, uint32_t binding, const VkDescriptorBufferInfo* info,
                                         VkDescriptorType type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
    VkWriteDescriptorSet w = descriptor_write(set, binding, type);
    w.pBufferInfo = info;
    return w;
}
// The top-level acceleration structure `structure` names (one).
inline VkWriteDescriptorSet acceleration_write(VkDescriptorSet set, uint32_t binding,
                                               const VkWriteDescriptorSetAccelerationStructureKHR* structure) {
    VkWriteDescriptorSet w = descriptor_write(set, binding, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
    w.pNext = structure;
    return w;
}

// Allocates one set of `layout` for each entry of `out` from `pool`.
Vk_Error allocate_sets(const Device& device, VkDescriptorPool pool, VkDescriptorSetLayout layout,
                       std::span<VkDescriptorSet> out);
// Writes binding 0 (a combined image sampler) and binding 1 (the whole of a
// storage buffer) of `set` in one update.
void write_image_and_buffer(const Device& device, VkDescriptorSet set, const VkDescriptorImageInfo& image,
                            VkBuffer buffer);

}  // namespace tarnwick::render
