#include "passes/gobo/gobo_binding.h"

#include <vector>

#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_setup.h"

namespace tarnwick::render {

VkImageView gobo_output_view(const Gobo_State& g, const Forward_Pass& f) {
    const bool prepared = g.kind != Gobo_Kind::None && g.prepared_kind == g.kind && g.prepared_phase == g.phase &&
                          g.prepared_image_id == g.image_id && g.mask.view &&
                          g.mask.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return prepared ? g.mask.view : f.defaults.data_white.view;
}

VkImageView gobo_bind_output(const Gobo_State& g, Forward_Pass& f) {
    const VkImageView view = gobo_output_view(g, f);
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (!view || !f.device || sets.empty()) return VK_NULL_HANDLE;
    // The forward layout's images are sampled images; their samplers are
    // the layout's immutable ones.
    const VkDescriptorImageInfo image{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    std::vector<VkWriteDescriptorSet> writes(sets.size(), VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET});
    for (size_t i = 0; i < sets.size(); ++i) {
        writes[i].dstSet = sets[i];
        writes[i].dstBinding = forward_binding_gobo;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes[i].pImageInfo = &image;
    }
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    return view;
}

}  // namespace tarnwick::render
