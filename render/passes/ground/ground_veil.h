// The frame's veil: one single-channel image per view slot that the splat
// and volume composites write their coverage into, so that the grid drawn
// over the ground later fades where the medium covers it; and the grid's
// veiled forms: one that reads the veil, one that also reads the glass's
// transparency buffer and fades the lines the glass covers.
#pragma once

#include <array>
#include <cstdint>

#include "gpu/context.h"
#include "gpu/resources.h"
#include "passes/ground/ground_plan.h"

namespace tarnwick::render {

struct Ground_Pass;

struct Ground_Veil {
    const Device* device = nullptr;
    Gpu_Image image;  // R16_SFLOAT, the context's size
    VkDescriptorSet set = VK_NULL_HANDLE;  // the image sampled (shader-read layout)
    VkImageView written = VK_NULL_HANDLE;  // the view the set holds
    uint32_t width = 0, height = 0;
};

struct Ground_Veils {
    const Device* device = nullptr;
    std::array<Ground_Veil, 4> slots{};
    // Set 1 of the grid layout (the transparency layers, as the glass's
    // resolve set holds them) and set 2 (the veil).
    VkDescriptorSetLayout layer_set_layout = VK_NULL_HANDLE, veil_set_layout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkPipelineLayout grid_layout = VK_NULL_HANDLE;
    // Plain and soft-shadow forms.
    std::array<VkPipeline, 2> glass{}, veil{};
    bool failed = false;  // the grid forms could not be made: the plain grid is drawn
};

// The slot's veil at the context's size (remade when the size or the device
// changed), cleared to 0 and left as a colour attachment. Slots past 3 take
// slot 0. The allocation's error, with no veil, on failure.
Vk_Error ground_veil_begin(VkCommandBuffer cb, Ground_Veils& veils, Render_Context& context, uint32_t slot,
                           Gpu_Image*& out);

// The grid's veiled forms over the ground pass's set layout and push range;
// on failure what was made is destroyed and the error returned.
Vk_Error ground_veils_create(Ground_Veils& veils, const Ground_Pass& ground);
void ground_veils_destroy(Ground_Veils& veils, Gpu_Allocator& allocator);

// Which grid form a frame draws: the glass form with a veil and the
// glass's resolve set, the veil form with a veil, else the plain grid.
enum class Grid_Form : uint32_t { Plain = 0, Veil = 1, Glass = 2 };
Grid_Form grid_form_for(bool veil, bool glass, const Ground_Veils& veils, bool soft);

// After the main pass, over the finished colour: the grid faded by the
// slot's veil (and through the glass when `glass_set` is not null). False
// when nothing was drawn that way (no veil or no such form): the caller
// draws the plain grid.
bool ground_grid_veiled_record(VkCommandBuffer cb, Ground_Veils& veils, const Ground_Pass& ground,
                               Render_Context& context, uint32_t slot, const Ground_Plan& plan, bool soft,
                               const Ground_Constants& constants, VkDescriptorSet glass_set);

}  // namespace tarnwick::render
