/*
 * Draws the blended batches of a scene after its opaque part and composites them over the frame.
 * Transmission_create builds the long-lived objects once; transmission_ensure_targets then sizes
 * one slot's images before transmission_record uses that slot, and a slot whose size does not
 * match is skipped when recording. Recording copies the frame's colour and builds its mip chain,
 * clears the layer image, draws the batches into it against the scene's depth, and resolves it
 * over the colour image. The material sets belong to the forward pass and are shared by all slots,
 * so the pass remembers what it last wrote into them and rewrites them on a change.
 */
#include "passes/transmission/transmission.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "frame_data/frame_switches.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_sets.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {

namespace {

constexpr uint32_t region_transmission = 88;
constexpr uint32_t mode_shaded = 0;
// The format of the colour copy, its level views and the colour targets of the halving and resolve
// pipelines. The context's colour image has to match it, because vkCmdCopyImage converts nothing
// and the resolve pipeline is built for this attachment format.
constexpr VkFormat colour_format = VK_FORMAT_R16G16B16A16_SFLOAT;

// Set by the first bad material index. The exchange in transmission_record tests and sets it in
// one step, so the warning is logged once per process and not once per batch and frame.
std::atomic<bool> material_index_warned{false};

auto made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

// Asked both when the images are made and when the frame is recorded, so a scene without blended
// batches gets neither. An empty batch list gives false.
bool has_blended(const Forward_Pass& f) {
    return std::any_of(f.scene.batches.begin(), f.scene.batches.end(), [](const Draw_Batch& b) { return b.blended; });
}

// Binding 0 of both of the slot's sets: the whole layer image, general.
void write_layer_sets(const Transmission_Pass& p, const Transmission_Slot& s) {
    // The general layout named here has to agree with the one transmission_record moves the layers
    // to before the draws. Both writes share this one record, which needs to live only until the
    // update call returns.
    const VkDescriptorImageInfo info{VK_NULL_HANDLE, s.layers.view, VK_IMAGE_LAYOUT_GENERAL};
    const VkWriteDescriptorSet writes[2] = {image_write(s.resolve_set, 0, &info, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE),
                                            image_write(s.draw_set, 0, &info, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE)};
    vk.vkUpdateDescriptorSets(p.device->device, 2, writes, 0, nullptr);
}

// A view of each level of the copy, and level i - 1 in set i.
Vk_Error make_level_views(const Transmission_Pass& p, Transmission_Slot& s) {
    // The views and sets are held in fixed arrays of 16, so the count is capped here just as it
    // was when the image was allocated.
    const uint32_t levels = std::min(s.colour_copy.mip_levels, transmission_copy_level_limit);
    for (uint32_t i = 0; i < levels; ++i) {
        VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = s.colour_copy.image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = colour_format;
        // One level per view: a colour attachment may show only a single level, and separate views
        // let a draw sample level i - 1 while it writes level i. If a view fails, those already
        // made stay in the slot for the caller to release.
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, i, 1, 0, 1};
        if (const Vk_Error e = vk_check(vk.vkCreateImageView(p.device->device, &info, nullptr, &s.level_views[i]),
                                        Vk_Error::Out_Of_Device_Memory);
            e != Vk_Error::None)
            return e;
    }
    // The writes point into infos, so its elements must not move before the update; fixed arrays
    // ensure that.
    std::array<VkDescriptorImageInfo, transmission_copy_level_limit> infos{};
    std::array<VkWriteDescriptorSet, transmission_copy_level_limit> writes{};
    uint32_t n = 0;
    // Starts at 1 because level 0 is filled by a copy, not by a draw. With three levels, n = 0
    // gives set 1 the view of level 0, and n = 1 gives set 2 the view of level 1.
    for (uint32_t i = 1; i < levels; ++i, ++n) {
        infos[n] = {p.sampler, s.level_views[i - 1], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        writes[n] = image_write(s.level_sets[i], 0, &infos[n]);
    }
    // With a single level there is nothing to write.
    if (n) vk.vkUpdateDescriptorSets(p.device->device, n, writes.data(), 0, nullptr);
    return Vk_Error::None;
}

// Levels 1 and on, each drawn from the level above; level 0 holds the
// frame in the transfer-destination layout. Every level ends shader-read.
void draw_copy_levels(VkCommandBuffer cb, const Transmission_Pass& p, Transmission_Slot& s) {
    const uint32_t levels = std::min(s.colour_copy.mip_levels, transmission_copy_level_limit);
    const VkImage image = s.colour_copy.image;
    // Level 0 turns readable first, since the draw of level 1 samples it. Barriers go level by
    // level here because the levels are in different layouts while the chain is being built.
    image_barrier(cb, image,
                  {.from = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   .to = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   .src_stage = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                   .src_access = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   .dst_stage = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                   .dst_access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                   .level = 0,
                   .levels = 1});
    // A one-level copy has to skip this, as the barrier would otherwise cover zero levels. The
    // source access is 0 because the transfer wrote nothing into these levels; only the layout
    // change has to be ordered.
    if (levels > 1)
        image_barrier(cb, image,
                      {.from = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       .src_stage = VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                       .src_access = 0,
                       .dst_stage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                       .dst_access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                       .level = 1,
                       .levels = levels - 1});
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.halve);
    for (uint32_t i = 1; i < levels; ++i) {
        // Follows Vulkan's rule for mip sizes: halve, round down, at least 1. A 1920x1080 copy has
        // 240x135 at level 3 and 15x8 at level 7, its last.
        const uint32_t w = std::max(1u, s.width >> i), h = std::max(1u, s.height >> i);
        // The old content can be dropped because the draw covers the whole level.
        const VkRenderingAttachmentInfo target =
            colour_attachment(s.level_views[i], VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_STORE);
        begin_rendering(cb, w, h, {&target, 1}, nullptr);
        const VkViewport viewport{0, 0, float(w), float(h), 0, 1};
        const VkRect2D scissor{{0, 0}, {w, h}};
        vk.vkCmdSetViewport(cb, 0, 1, &viewport);
        vk.vkCmdSetScissor(cb, 0, 1, &scissor);
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.halve_layout, 0, 1, &s.level_sets[i], 0,
                                   nullptr);
        vk.vkCmdDraw(cb, 3, 1, 0, 0);
        vk.vkCmdEndRendering(cb);
        // The next pass of the loop samples this level, so it must be readable before that draw.
        // It also leaves the last level in the layout that the material sets expect.
        image_barrier(cb, image,
                      {.from = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       .src_stage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                       .src_access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                       .dst_stage = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                       .dst_access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                       .level = i,
                       .levels = 1});
    }
    // image_barrier gets only the raw image and cannot update the tracked layout, so it is set by
    // hand. Without this, the next image_transition would start from the wrong layout, and
    // transmission_ensure_targets would transition the copy again.
    s.colour_copy.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// The pipeline of a blended batch: the soft form of the chosen kind where
// wanted and made, else the plain form, else the pass's default of that
// kind. The forms are made on first use and kept in the batch.
VkPipeline batch_transmission_pipeline(Transmission_Pass& p, Draw_Batch& b, bool traced, bool soft) {
    // The plain key equals that of the pass's default of the same kind, so asking for it finds the
    // pipeline cached by transmission_create.
    const size_t plain = traced ? Transmission_Rt : Transmission;
    const size_t soft_slot = traced ? Transmission_Soft_Rt : Transmission_Soft;
    // Looks in the batch first, then in the pass's cache, which makes the pipeline if need be. The
    // batch only borrows the handle; p.variants owns it. A failure leaves the batch's entry null,
    // so the next call asks again.
    auto form = [&](size_t slot, bool soft_form) {
        if (!b.pipelines[slot]) {
            VkPipeline made_pipeline = VK_NULL_HANDLE;
            if (transmission_variant_pipeline(p, transmission_variant_key(traced, soft_form),
                                              made_pipeline) == Vk_Error::None)
                b.pipelines[slot] = made_pipeline;
        }
        return b.pipelines[slot];
    };
    // A soft form that cannot be made costs the batch its soft shadows but not its draw, and it
    // keeps the traced or raster kind that was chosen.
    if (soft)
        if (const VkPipeline s = form(soft_slot, true)) return s;
    if (const VkPipeline s = form(plain, false)) return s;
    return traced ? p.traced_default_variant : p.default_variant;
}

}  // namespace

// Each form has its own bit, so the two combine freely: neither gives 0, traced alone 0x100000000,
// soft alone 0x10000000000, both 0x10100000000. transmission_variant_pipeline takes the key apart
// again, so the two must change together.
uint64_t transmission_variant_key(bool traced, bool soft) {
    return (traced ? transmission_key_traced : 0) | (soft ? transmission_key_soft : 0);
}

// Stops once the shorter side, shifted by the count, is 7 or less. For 1920x1080 the side is 1080:
// shifted by 7 it is still 8, by 8 it is 4, so the result is 8 levels, 0 to 7. A side of 15 or
// less, zero included, gives 1. The bound of 32 keeps the shift within the width of the type.
// Callers apply the limit of 16 themselves.
uint32_t transmission_copy_levels(uint32_t width, uint32_t height) {
    const uint32_t side = std::min(width, height);
    uint32_t levels = 1;
    while (levels < 32 && (side >> levels) > 7) ++levels;
    return levels;
}

Vk_Error transmission_create(const Device& device, VkDescriptorSetLayout forward_set_layout, Transmission_Pass& p,
                             Gpu_Allocator& allocator) {
    // Overwrites the record without destroying what it held, so a live pass has to go through
    // transmission_destroy first. The device and allocator are kept by address and must outlive
    // the pass.
    p = Transmission_Pass{};
    // Set before anything can fail, because transmission_destroy frees nothing when the device is
    // null.
    p.device = &device;
    p.allocator = &allocator;
    // Every later error leaves through here. Handles not yet made are still null and are passed
    // over by transmission_destroy, so one path serves a failure at any step.
    auto fail = [&](Vk_Error e) {
        transmission_destroy(p);
        return e;
    };
    const VkDevice d = device.device;
    const Sampler_Desc trilinear{
        .filter = VK_FILTER_LINEAR, .mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR, .max_lod = 1000.0f};
    Vk_Error e = create_sampler(device, trilinear, p.sampler);
    if (e != Vk_Error::None) return fail(e);
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                               nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 1;
    set_info.pBindings = &binding;
    // Two layouts of equal content: the first is set 0 of the resolve, the second is set 1 of the
    // draws, behind the forward set.
    for (VkDescriptorSetLayout* layout : {&p.set_layout_a, &p.set_layout_b})
        if ((e = made(vk.vkCreateDescriptorSetLayout(d, &set_info, nullptr, layout))) != Vk_Error::None)
            return fail(e);
    VkPipelineLayoutCreateInfo resolve_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    resolve_info.setLayoutCount = 1;
    resolve_info.pSetLayouts = &p.set_layout_a;
    if ((e = made(vk.vkCreatePipelineLayout(d, &resolve_info, nullptr, &p.resolve_layout))) != Vk_Error::None)
        return fail(e);
    // The order fixes the set numbers used when recording: material set at 0, layer image at 1.
    // The forward layout is borrowed from the caller and is not destroyed with the pass.
    const VkDescriptorSetLayout draw_sets[2] = {forward_set_layout, p.set_layout_b};
    const VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                   forward_push_constant_bytes};
    VkPipelineLayoutCreateInfo draw_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    draw_info.setLayoutCount = 2;
    draw_info.pSetLayouts = draw_sets;
    draw_info.pushConstantRangeCount = 1;
    draw_info.pPushConstantRanges = &push;
    if ((e = made(vk.vkCreatePipelineLayout(d, &draw_info, nullptr, &p.draw_layout))) != Vk_Error::None)
        return fail(e);
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1};
    // Two sets for each of the four slots, eight in all. They are allocated once and rewritten
    // when a slot's images are remade.
    if ((e = create_descriptor_pool(device, {&per_set, 1}, 2 * transmission_slot_count, false, p.pool)) !=
        Vk_Error::None)
        return fail(e);
    for (Transmission_Slot& s : p.slots) {
        const VkDescriptorSetLayout layouts[2] = {p.set_layout_a, p.set_layout_b};
        VkDescriptorSet sets[2] = {};
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = p.pool;
        alloc.descriptorSetCount = 2;
        alloc.pSetLayouts = layouts;
        if ((e = made(vk.vkAllocateDescriptorSets(d, &alloc, sets))) != Vk_Error::None) return fail(e);
        s.resolve_set = sets[0];
        s.draw_set = sets[1];
    }
    // Goes through the variant cache under key 0, so p.variants owns this pipeline too and
    // default_variant is a second reference to it.
    if ((e = transmission_variant_pipeline(p, 0, p.default_variant)) != Vk_Error::None) return fail(e);
    // Without the enhanced tier and ray queries the traced default stays null, and
    // transmission_record takes that as the sign to draw the raster form.
    if (device.report.tier == Tier::Enhanced && device.report.ray_query &&
        (e = transmission_variant_pipeline(p, transmission_key_traced, p.traced_default_variant)) != Vk_Error::None)
        return fail(e);
    Graphics_Pipeline_Desc resolve;
    resolve.vert = "fullscreen.vert";
    resolve.frag = "oit_resolve.frag";
    resolve.layout = p.resolve_layout;
    resolve.colour_formats[0] = colour_format;
    // The resolve blends over the frame that is already in the attachment, so its output colour
    // has to be premultiplied by its coverage.
    resolve.blend = Blend_Mode::Premultiplied_Over;
    if ((e = create_graphics_pipeline(device, resolve, p.resolve)) != Vk_Error::None) return fail(e);

    const VkDescriptorSetLayoutBinding level{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                             VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    // set_info is used again with its count of 1; only the binding changes, from a storage image
    // to a sampled one.
    set_info.pBindings = &level;
    if ((e = made(vk.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &p.halve_set_layout))) != Vk_Error::None)
        return fail(e);
    VkPipelineLayoutCreateInfo halve_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    halve_info.setLayoutCount = 1;
    halve_info.pSetLayouts = &p.halve_set_layout;
    if ((e = made(vk.vkCreatePipelineLayout(d, &halve_info, nullptr, &p.halve_layout))) != Vk_Error::None)
        return fail(e);
    const VkDescriptorPoolSize per_level{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    // Sixteen sets for each of four slots, 64 in all. The full limit is allocated up front so that
    // a resize with a different level count needs no new sets.
    if ((e = create_descriptor_pool(device, {&per_level, 1}, transmission_slot_count * transmission_copy_level_limit,
                                    false, p.halve_pool)) != Vk_Error::None)
        return fail(e);
    for (Transmission_Slot& s : p.slots) {
        std::array<VkDescriptorSetLayout, transmission_copy_level_limit> layouts;
        layouts.fill(p.halve_set_layout);
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = p.halve_pool;
        alloc.descriptorSetCount = transmission_copy_level_limit;
        alloc.pSetLayouts = layouts.data();
        if ((e = made(vk.vkAllocateDescriptorSets(d, &alloc, s.level_sets.data()))) != Vk_Error::None) return fail(e);
    }
    Graphics_Pipeline_Desc halve;
    halve.vert = "fullscreen.vert";
    halve.frag = "colour_halve.frag";
    halve.layout = p.halve_layout;
    halve.colour_formats[0] = colour_format;
    if ((e = create_graphics_pipeline(device, halve, p.halve)) != Vk_Error::None) return fail(e);
    return Vk_Error::None;
}

Vk_Error transmission_variant_pipeline(Transmission_Pass& p, uint64_t key, VkPipeline& pipeline) {
    // Cleared first, so that a caller sees null when the form is refused.
    pipeline = VK_NULL_HANDLE;
    if (auto it = p.variants.find(key); it != p.variants.end()) {
        pipeline = it->second;
        return Vk_Error::None;
    }
    // The mask keeps the soft bits out: a soft-only key shifted by 32 is 256, and its low byte is
    // 0, so it does not count as traced.
    const bool traced = ((key >> 32) & 0xFFu) != 0;
    const bool soft = (key >> 40) != 0;
    // The traced shader needs ray queries, so the form is refused here before any pipeline is
    // built.
    if (traced && !(p.device->report.tier == Tier::Enhanced && p.device->report.ray_query)) return Vk_Error::No_Feature;
    Graphics_Pipeline_Desc desc;
    desc.vert = "forward.vert";
    desc.frag = traced ? "transmissive_rt.frag" : "transmissive.frag";
    desc.layout = p.draw_layout;
    // There is no colour attachment; the fragments reach the layer image through the storage
    // binding of set 1.
    desc.depth_only = true;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    // Tested but not written: opaque surfaces in front hide a blended fragment, while blended
    // surfaces do not hide one another. With culling off, the back faces of glass are drawn as
    // well.
    desc.depth_compare = VK_COMPARE_OP_LESS;
    desc.depth_write = false;
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    standard_vertex_layout(desc);
    // Constants 0-4, the material features, at their defaults.
    desc.specialisation.insert(desc.specialisation.end(), 5, 0u);
    // This is constant 5, behind the five zeros. The constants go by position, so an entry added
    // earlier would shift it.
    desc.specialisation.push_back(soft ? 1u : 0u);
    desc.specialisation.push_back(0u);
    const Vk_Error e = create_graphics_pipeline(*p.device, desc, pipeline);
    // Only a success is cached; a key that failed is tried again on the next call.
    if (e == Vk_Error::None) p.variants[key] = pipeline;
    return e;
}

// The GPU must be done with the images, as nothing here waits. The views go before the image they
// show, and they are destroyed through s.device, so a caller may change that field only
// afterwards. Nulling each view lets a later call pass over it.
void transmission_slot_release(Transmission_Slot& s, Gpu_Allocator& allocator) {
    for (VkImageView& view : s.level_views) {
        if (view && s.device) vk.vkDestroyImageView(s.device->device, view, nullptr);
        view = VK_NULL_HANDLE;
    }
    gpu_image_destroy(allocator, s.colour_copy);
    gpu_image_destroy(allocator, s.layers);
}

void transmission_bind_copy(Transmission_Pass& p, Forward_Pass& f, const Transmission_Slot* slot) {
    // A null slot, or one without a copy, falls back to the opaque black image, so the binding
    // still holds a valid view.
    const VkImageView view = slot && slot->colour_copy.view ? slot->colour_copy.view : f.defaults.opaque_black.view;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    // Returns without noting the view, so sets that are built later still count as unwritten.
    if (!view || sets.empty()) return;
    // Both tests are needed: the same view has to be written again when the material sets were
    // rebuilt, and the same sets when the view changed.
    if (view == p.bound_copy && f.material_set_builds == p.bound_set_build) return;
    const std::pair<uint32_t, VkImageView> image{transmission_copy_binding, view};
    write_material_images(f, {&image, 1});
    p.bound_copy = view;
    p.bound_set_build = f.material_set_builds;
}

Vk_Error transmission_ensure_targets(Transmission_Pass& p, Forward_Pass& f, Render_Context& c, uint32_t slot_index) {
    if (!f.scene.uploaded || !has_blended(f)) return Vk_Error::None;
    // The index must be below 4, since at() throws beyond that.
    Transmission_Slot& s = p.slots.at(slot_index);
    // Catches a resize, a new device and a slot that has no images yet. Each slot is checked only
    // when its turn comes, so after a resize the others keep their old size until then.
    if (s.device != c.device || s.width != c.render_width || s.height != c.render_height || !s.layers.image) {
        // The old images may still be read by a submission in flight, and
        // binding 12 may show the old copy.
        wait_in_flight(c);
        transmission_slot_release(s, *p.allocator);
        // The new copy may be made under the released one's handle; the
        // sets must be written with it all the same.
        p.bound_copy = VK_NULL_HANDLE;
        // Set only after the release, which needs the old device to destroy the old views.
        s.device = c.device;
        s.width = c.render_width;
        s.height = c.render_height;
        // The usages follow the copy's life: transfer destination for level 0, colour attachment
        // for the levels drawn from it, sampled for both the halving and the refraction.
        Vk_Error e = alloc_image_ms(*p.allocator, s.colour_copy, s.width, s.height,
                                    std::min(transmission_copy_levels(s.width, s.height),
                                             transmission_copy_level_limit),
                                    colour_format,
                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                    1);
        if (e == Vk_Error::None)
            e = alloc_array_image(*p.allocator, s.layers, s.width, s.height, transmission_layers, VK_FORMAT_R32_UINT,
                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_STORAGE_BIT, 1);
        if (e == Vk_Error::None) e = make_level_views(p, s);
        // Takes back whatever part was made and forgets the device and size, so the next call
        // finds a mismatch and starts over.
        if (e != Vk_Error::None) {
            transmission_slot_release(s, *p.allocator);
            s.device = nullptr;
            s.width = s.height = 0;
            return e;
        }
        write_layer_sets(p, s);
    }
    // The copy is read in the shader-read layout; a new image is moved there
    // once, so that the material sets never show an undefined image.
    if (s.colour_copy.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        if (const Vk_Error e = begin_one_shot(c); e != Vk_Error::None) return e;
        image_transition(c.command_buffer, s.colour_copy, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                         VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
        if (const Vk_Error e = submit_and_wait(c); e != Vk_Error::None) return e;
    }
    // Vulkan forbids writing a set that a pending submission uses. This is the opposite of the
    // early return in transmission_bind_copy, and the two must stay in step. As the sets are
    // shared, a change from one slot to another also waits here and rewrites them.
    if (p.bound_copy != s.colour_copy.view || p.bound_set_build != f.material_set_builds) wait_in_flight(c);
    transmission_bind_copy(p, f, &s);
    return Vk_Error::None;
}

// The GPU must have finished with all of it. The record ends up zeroed, so a second call returns
// at once.
void transmission_destroy(Transmission_Pass& p) {
    if (!p.device) {
        p = Transmission_Pass{};
        return;
    }
    const VkDevice d = p.device->device;
    if (p.allocator)
        for (Transmission_Slot& s : p.slots) transmission_slot_release(s, *p.allocator);
    // Covers the two defaults as well, since they are entries of this map; destroying them by
    // their own fields would free them twice.
    for (const auto& [key, pipeline] : p.variants)
        if (pipeline) vk.vkDestroyPipeline(d, pipeline, nullptr);
    if (p.resolve) vk.vkDestroyPipeline(d, p.resolve, nullptr);
    if (p.halve) vk.vkDestroyPipeline(d, p.halve, nullptr);
    // Destroying a pool frees its sets, so the slots' sets need no calls of their own.
    if (p.halve_pool) vk.vkDestroyDescriptorPool(d, p.halve_pool, nullptr);
    if (p.halve_layout) vk.vkDestroyPipelineLayout(d, p.halve_layout, nullptr);
    if (p.halve_set_layout) vk.vkDestroyDescriptorSetLayout(d, p.halve_set_layout, nullptr);
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    if (p.sampler) vk.vkDestroySampler(d, p.sampler, nullptr);
    if (p.resolve_layout) vk.vkDestroyPipelineLayout(d, p.resolve_layout, nullptr);
    if (p.set_layout_a) vk.vkDestroyDescriptorSetLayout(d, p.set_layout_a, nullptr);
    if (p.draw_layout) vk.vkDestroyPipelineLayout(d, p.draw_layout, nullptr);
    if (p.set_layout_b) vk.vkDestroyDescriptorSetLayout(d, p.set_layout_b, nullptr);
    p = Transmission_Pass{};
}

bool scene_sets_bind_tlas(Transmission_Pass& p, Forward_Pass& f, VkAccelerationStructureKHR tlas) {
    // A structure that was released and remade can come back under the same handle. The release
    // count tells the two apart, at the price of some writes that change nothing.
    const uint64_t generation = gpu_release_count();
    if (tlas == p.bound_tlas && generation == p.bound_tlas_generation) return false;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (sets.empty() || !tlas || !vk.vkUpdateDescriptorSets) return false;
    // Sized in full at the start, because each write keeps a pointer to its element and growth
    // would move them.
    std::vector<VkWriteDescriptorSetAccelerationStructureKHR> structures(
        sets.size(), VkWriteDescriptorSetAccelerationStructureKHR{
                         VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR});
    std::vector<VkWriteDescriptorSet> writes(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        structures[i].accelerationStructureCount = 1;
        structures[i].pAccelerationStructures = &tlas;
        writes[i] = acceleration_write(sets[i], forward_binding_acceleration, &structures[i]);
    }
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    p.bound_tlas = tlas;
    p.bound_tlas_generation = generation;
    return true;
}

bool transmission_wanted(const Forward_Pass& f, const Request_View& request) {
    // The device is tested first because the display mode below reads its options.
    if (!f.device || !scene_resident(f, request.header.scene_id) || !has_blended(f)) return false;
    return effective_display_mode(request, f.device->options) == mode_shaded;
}

void transmission_record(VkCommandBuffer cb, Transmission_Pass& p, Forward_Pass& f, Render_Context& c,
                         const Request_View& request, uint32_t slot_index, std::array<float, 2> jitter,
                         VkAccelerationStructureKHR tlas) {
    const int32_t region = timing_open(cb, c, region_transmission);
    // Cleared before the early returns, so it is true only when this call reached the resolve.
    // Those returns close the timing region and leave the colour image in the layout it came in.
    p.resolved = false;
    if (!p.device || !transmission_wanted(f, request)) {
        timing_close(cb, c, region);
        return;
    }
    Transmission_Slot& s = p.slots.at(slot_index);
    // The copy and the draws assume images of exactly the frame's size, so a slot that was not
    // prepared for it is left out.
    if (!s.layers.image || !s.colour_copy.image || s.width != c.render_width || s.height != c.render_height) {
        timing_close(cb, c, region);
        return;
    }
    const uint32_t w = c.render_width, h = c.render_height;

    // The colour copy: the frame so far into level 0, then its mip chain.
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    // The whole copy moves to this layout although only level 0 is copied into, because
    // draw_copy_levels takes the further levels from it.
    image_transition(cb, s.colour_copy, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // Level 0 has the colour image's size and format: a copy (lavapipe's
    // linear blit between images of one size crashes its queue thread).
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.extent = {w, h, 1};
    vk.vkCmdCopyImage(cb, c.colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s.colour_copy.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    draw_copy_levels(cb, p, s);

    // The layer image cleared to zero.
    image_transition(cb, s.layers, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    // The image keeps its content between frames, and the draws both read and write it, so old
    // fragments would show up again without the clear. The range spans all nine layers.
    const VkClearColorValue zero{};
    const VkImageSubresourceRange all_layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, transmission_layers};
    vk.vkCmdClearColorImage(cb, s.layers.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &all_layers);
    image_transition(cb, s.layers, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);

    // The blended batches against the scene's depth, writing no colour.
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    const VkRenderingAttachmentInfo depth = depth_attachment(c.depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                                                             VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_NONE);
    begin_rendering(cb, w, h, {}, &depth);
    set_main_viewport(cb, w, h);

    const Helper_Options& options = options_of(c.device);
    Forward_Constants k = forward_constants_for(request, options, jitter);
    const std::array<float, 6> box = scene_box(f);
    const float dx = box[3] - box[0], dy = box[4] - box[1], dz = box[5] - box[2];
    // Half the box's diagonal: sides of 3, 4 and 12 give 0.5 * 13 = 6.5. A box that gives zero,
    // infinity or NaN falls back to 1.
    const float radius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    k.display_mode = std::isfinite(radius) && radius > 0.0f ? radius : 1.0f;  // offset 76: the scene radius
    k.light_count = float(f.light_list.count);
    k.environment_on = f.environment_push[0];
    k.environment_mips = f.environment_push[1];
    k.environment_yaw = f.environment_push[2];
    k.environment_intensity = f.environment_push[3];
    const Forward_Scene& scene = f.scene;
    const VkBuffer vertex_buffers[2] = {scene.position_buffer.buffer, scene.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    vk.vkCmdBindIndexBuffer(cb, scene.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    // Tracing needs the structure, the traced default pipeline and bit 3 of raster_effects clear.
    // If one is missing, every batch takes the raster form.
    const bool traced = tlas && p.traced_default_variant && !(request.header.settings.raster_effects & (1u << 3));
    // Done before the loop binds the material sets, so that the traced shader finds the structure
    // in them.
    if (traced) scene_sets_bind_tlas(p, f, tlas);
    const bool soft = soft_shadow_wanted(request, options);
    // Bound once for all batches: every variant shares draw_layout, so changing pipelines or set 0
    // leaves set 1 in place.
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.draw_layout, 1, 1, &s.draw_set, 0, nullptr);
    VkPipeline bound = VK_NULL_HANDLE;
    for (Draw_Batch& b : f.scene.batches) {
        if (!b.blended) continue;
        // The index selects a material set below, so one past the end has to be skipped; the other
        // batches are still drawn.
        if (b.material >= scene.material_sets.size()) {
            if (!material_index_warned.exchange(true))
                log_stream_fmt(log_warn,
                               "[WARN] frame: a blended batch names material {} of {}; its triangles are skipped",
                               b.material, scene.material_sets.size());
            continue;
        }
        const VkPipeline pipeline = batch_transmission_pipeline(p, b, traced, soft);
        if (!pipeline) continue;
        if (pipeline != bound) {
            vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.draw_layout, 0, 1,
                                   &scene.material_sets[b.material], 0, nullptr);
        k.material_index = float(b.material);
        // The whole block is pushed for each batch, though only the material index differs. Its
        // size must fit the range declared for draw_layout, and the stages must match that range.
        vk.vkCmdPushConstants(cb, p.draw_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                              sizeof k, &k);
        vk.vkCmdDrawIndexed(cb, b.index_count, 1, b.first_index, 0, 0);
    }
    vk.vkCmdEndRendering(cb);

    // The layers composited over the frame.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    // The barrier before this makes the draws' storage writes visible to the resolve. Read access
    // is needed here too, since the pass loads the frame and blends over it.
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const VkRenderingAttachmentInfo colour =
        colour_attachment(c.colour.view, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, w, h, {&colour, 1}, nullptr);
    const VkViewport viewport{0, 0, float(w), float(h), 0, 1};
    const VkRect2D scissor{{0, 0}, {w, h}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.resolve);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.resolve_layout, 0, 1, &s.resolve_set, 0,
                               nullptr);
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
    p.resolved = true;
    timing_close(cb, c, region);
}

}  // namespace tarnwick::render
