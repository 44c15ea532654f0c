/*
 * Draws the ground grid over the finished picture with a per-slot veil image, and with the glass's
 * own set where one is given. A frame first calls the begin step, which hands out the slot's
 * cleared image as a colour attachment; the record step later turns the same image into a sampled
 * one and draws the grid through it. Pipelines, layouts and pool are shared by the slots and made
 * at the first record that needs them, while the images come from the begin step. When the veiled
 * draw cannot be made, the record step answers false.
 */
#include "passes/ground/ground_veil.h"

#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/main_targets.h"
#include "passes/ground/ground_pass.h"

namespace tarnwick::render {

namespace {

auto made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

// A slot number past the end falls back to slot 0. Begin and record both look slots up here, so
// the same number finds the same image in both.
Ground_Veil& slot_of(Ground_Veils& veils, uint32_t slot) {
    return veils.slots[slot < veils.slots.size() ? slot : 0];
}

}  // namespace

// Must be recorded outside a rendering, since Vulkan allows neither the clear nor these layout
// changes inside one. On failure `out` stays null.
Vk_Error ground_veil_begin(VkCommandBuffer cb, Ground_Veils& veils, Render_Context& context, uint32_t slot,
                           Gpu_Image*& out) {
    out = nullptr;
    Ground_Veil& v = slot_of(veils, slot);
    const uint32_t w = context.render_width, h = context.render_height;
    if (!context.allocator) return Vk_Error::No_Device;
    // The image is kept from frame to frame and made anew when the device or render size changes.
    if (v.device != context.device || v.width != w || v.height != h || !v.image.image) {
        gpu_image_destroy(*context.allocator, v.image);
        v.device = context.device;
        // The size stays zero until the allocation succeeds, so after a failure the next call with
        // a real size tries again.
        v.width = v.height = 0;
        // A new view may get the same handle value as the destroyed one; without this reset the
        // record step could take its descriptor as current and skip the write.
        v.written = VK_NULL_HANDLE;
        const Vk_Error e = alloc_image_ms(
            *context.allocator, v.image, w, h, 1, VK_FORMAT_R16_SFLOAT,
            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
        if (e != Vk_Error::None) return e;
        v.width = w;
        v.height = h;
    }
    // Starts each frame from zero, so pixels that nothing draws into read as zero when the grid
    // samples them.
    image_transition(cb, v.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkClearColorValue zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk.vkCmdClearColorImage(cb, v.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    image_transition(cb, v.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    out = &v.image;
    return Vk_Error::None;
}

// A repeated call returns at once because the device is set before anything is made. The ground
// pass must outlive these objects' use of its device pointer, and its set layout must exist
// already.
Vk_Error ground_veils_create(Ground_Veils& veils, const Ground_Pass& ground) {
    if (veils.device) return Vk_Error::None;
    if (!ground.device || !ground.set_layout) return Vk_Error::No_Device;
    const Device& d = *ground.device;
    veils.device = &d;
    // Undoes a partly finished creation. Handles are nulled so that ground_veils_destroy does not
    // free them twice, and the device stays set, so the record step does not try again every
    // frame: with null pipelines grid_form_for answers Plain.
    auto fail = [&](Vk_Error e) {
        for (VkPipeline p : {veils.glass[0], veils.glass[1], veils.veil[0], veils.veil[1]})
            if (p) vk.vkDestroyPipeline(d.device, p, nullptr);
        if (veils.grid_layout) vk.vkDestroyPipelineLayout(d.device, veils.grid_layout, nullptr);
        for (VkDescriptorSetLayout l : {veils.layer_set_layout, veils.veil_set_layout})
            if (l) vk.vkDestroyDescriptorSetLayout(d.device, l, nullptr);
        if (veils.pool) vk.vkDestroyDescriptorPool(d.device, veils.pool, nullptr);
        if (veils.sampler) vk.vkDestroySampler(d.device, veils.sampler, nullptr);
        veils.glass = veils.veil = {};
        veils.grid_layout = VK_NULL_HANDLE;
        veils.layer_set_layout = veils.veil_set_layout = VK_NULL_HANDLE;
        veils.pool = VK_NULL_HANDLE;
        veils.sampler = VK_NULL_HANDLE;
        veils.failed = true;
        return e;
    };
    // Defined as the glass's resolve set layout is, so its sets bind here.
    const VkDescriptorSetLayoutBinding layer{0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                             nullptr};
    const VkDescriptorSetLayoutBinding veil{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                            VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 1;
    set_info.pBindings = &layer;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(d.device, &set_info, nullptr, &veils.layer_set_layout));
    if (e != Vk_Error::None) return fail(e);
    set_info.pBindings = &veil;
    if ((e = made(vk.vkCreateDescriptorSetLayout(d.device, &set_info, nullptr, &veils.veil_set_layout))) !=
        Vk_Error::None)
        return fail(e);
    // One set per slot, each with a single picture. The record step allocates a slot's set once
    // and keeps it, so the pool needs no more room.
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    if ((e = create_descriptor_pool(d, {&per_set, 1}, uint32_t(veils.slots.size()), false, veils.pool)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = create_sampler(d, Sampler_Desc{}, veils.sampler)) != Vk_Error::None) return fail(e);
    // The order fixes the set numbers the record step binds: 0 the ground's, 1 the glass's, 2 the
    // veil's.
    const VkDescriptorSetLayout sets[3] = {ground.set_layout, veils.layer_set_layout, veils.veil_set_layout};
    // The record step's push must name the same two stages and stay within this size.
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                    uint32_t(sizeof(Ground_Constants))};
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = 3;
    info.pSetLayouts = sets;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(d.device, &info, nullptr, &veils.grid_layout))) != Vk_Error::None)
        return fail(e);
    Graphics_Pipeline_Desc desc;
    desc.vert = "ground.vert";
    desc.layout = veils.grid_layout;
    // Two colour formats and the depth format must match the targets begin_over_main_targets
    // opens, as dynamic rendering requires.
    desc.colour_formats[0] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.colour_formats[1] = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    desc.blend = Blend_Mode::Premultiplied_Over;
    // The grid is tested against the scene's depth but leaves it unchanged.
    desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    desc.depth_write = false;
    for (uint32_t form = 0; form < 2; ++form) {
        // The form is the sole specialisation value that differs between the two rounds.
        desc.specialisation = {0, 0, 0, 0, 0, form, 0};
        desc.frag = "grid_glass.frag";
        e = create_graphics_pipeline(d, desc, veils.glass[form]);
        desc.frag = "grid_veil.frag";
        // Skipped if the glass pipeline failed, so its error is kept and a plain form missing
        // either pipeline fails the whole creation.
        if (e == Vk_Error::None) e = create_graphics_pipeline(d, desc, veils.veil[form]);
        // The soft-shadow forms are a nicety: the plain ones serve without.
        if (e != Vk_Error::None && form == 0) return fail(e);
    }
    return Vk_Error::None;
}

// The GPU must have finished with these objects. The images are freed even when no device is set,
// since the begin step allocates them without ground_veils_create. The slots' sets go with the
// pool, and the final reset also clears `failed`, so creation may be tried again.
void ground_veils_destroy(Ground_Veils& veils, Gpu_Allocator& allocator) {
    for (Ground_Veil& v : veils.slots) gpu_image_destroy(allocator, v.image);
    if (veils.device) {
        VkDevice d = veils.device->device;
        for (VkPipeline p : {veils.glass[0], veils.glass[1], veils.veil[0], veils.veil[1]})
            if (p) vk.vkDestroyPipeline(d, p, nullptr);
        if (veils.grid_layout) vk.vkDestroyPipelineLayout(d, veils.grid_layout, nullptr);
        for (VkDescriptorSetLayout l : {veils.layer_set_layout, veils.veil_set_layout})
            if (l) vk.vkDestroyDescriptorSetLayout(d, l, nullptr);
        if (veils.pool) vk.vkDestroyDescriptorPool(d, veils.pool, nullptr);
        if (veils.sampler) vk.vkDestroySampler(d, veils.sampler, nullptr);
    }
    veils = Ground_Veils{};
}

// Picks the best form whose pipeline exists: glass, then veil, then plain. With soft asked for but
// no soft glass pipeline, v is 0 and the plain-shadow pair is used.
Grid_Form grid_form_for(bool veil, bool glass, const Ground_Veils& veils, bool soft) {
    if (!veil) return Grid_Form::Plain;
    const uint32_t v = soft && veils.glass[1] ? 1 : 0;
    if (glass && veils.glass[v]) return Grid_Form::Glass;
    if (veils.veil[v]) return Grid_Form::Veil;
    return Grid_Form::Plain;
}

// Each false return comes before the first command is recorded, so the caller can still draw the
// grid another way on the same command buffer.
bool ground_grid_veiled_record(VkCommandBuffer cb, Ground_Veils& veils, const Ground_Pass& ground,
                               Render_Context& c, uint32_t slot, const Ground_Plan& plan, bool soft,
                               const Ground_Constants& k, VkDescriptorSet glass_set) {
    // A null frame constants buffer means the ground set has not been written yet, and drawing
    // with it would read undefined descriptors.
    if (plan.mode == Ground_Mode::None || !plan.grid || !ground.set || !ground.written.frame_constants) return false;
    Ground_Veil& v = slot_of(veils, slot);
    // Rejects a slot whose image was never made or belongs to another render size.
    if (!v.image.view || v.width != c.render_width || v.height != c.render_height) return false;
    if (!veils.device && !veils.failed && ground_veils_create(veils, ground) != Vk_Error::None) return false;
    const Grid_Form form = grid_form_for(true, glass_set != VK_NULL_HANDLE, veils, soft);
    if (form == Grid_Form::Plain) return false;
    if (!v.set) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = veils.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &veils.veil_set_layout;
        if (made(vk.vkAllocateDescriptorSets(veils.device->device, &alloc, &v.set)) != Vk_Error::None) {
            v.set = VK_NULL_HANDLE;
            return false;
        }
    }
    // The set is written again only after the view changed; in other frames it is bound as it
    // stands.
    if (v.written != v.image.view) {
        const VkDescriptorImageInfo image{veils.sampler, v.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkWriteDescriptorSet w = image_write(v.set, 0, &image);
        vk.vkUpdateDescriptorSets(veils.device->device, 1, &w, 0, nullptr);
        v.written = v.image.view;
    }
    // Makes the veil's colour writes visible to the fragment shader. It has to come before the
    // rendering opens, because a layout change is not allowed inside it.
    image_transition(cb, v.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    // The same rule as in grid_form_for, so the index names the pipeline that was found to exist
    // there; the two must change together.
    const uint32_t index = soft && veils.glass[1] ? 1 : 0;
    begin_over_main_targets(cb, c);
    const VkPipeline pipeline = form == Grid_Form::Glass ? veils.glass[index] : veils.veil[index];
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, veils.grid_layout, 0, 1, &ground.set, 0, nullptr);
    // The veil form leaves set 1 unbound, as there may be no glass set to bind.
    if (form == Grid_Form::Glass)
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, veils.grid_layout, 1, 1, &glass_set, 0,
                                   nullptr);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, veils.grid_layout, 2, 1, &v.set, 0, nullptr);
    vk.vkCmdPushConstants(cb, veils.grid_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          sizeof(k), &k);
    // Six vertices with no vertex buffer bound, so the vertex shader has to form the positions
    // itself.
    vk.vkCmdDraw(cb, 6, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
    return true;
}

}  // namespace tarnwick::render
