/*
 * Draws the depth of selected objects into a mask and has a compute shader paint their outlines
 * into the finished frame. After outline_create, outline_prepare picks the batches, readies the
 * slot's images and descriptor set, draws one layer per group with the shadow pipeline and returns
 * a push block. outline_record must then get that block with the same slot, and does nothing when
 * no layer was drawn. A slot keeps its mask between frames, and slot_ready remakes it when the
 * size, the device or the allowed scale no longer fits.
 */
#include "passes/outline/outline.h"

#include <algorithm>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/tonemap.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/shadow/shadow_draw.h"

namespace tarnwick::render {

namespace {

// Both formats have to match those the shadow pipeline was made with, since that pipeline draws
// the mask.
constexpr VkFormat mask_depth_format = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat mask_colour_format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
constexpr VkShaderStageFlags push_stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

// The size and scale are stored last, so a slot that failed half way does not look ready. The two
// depth layers are drawn in turn beside the same single colour layer.
Vk_Error slot_images(Outline_Pass& p, Outline_Slot& s, const Device& d, uint32_t w, uint32_t h, uint32_t scale) {
    Gpu_Allocator& a = *p.allocator;
    const uint32_t mw = w * scale, mh = h * scale;
    Vk_Error e = alloc_array_image(a, s.depth, mw, mh, 2, mask_depth_format,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    if (e != Vk_Error::None) return e;
    s.device = &d;
    if ((e = alloc_image_ms(a, s.colour, mw, mh, 1, mask_colour_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1)) !=
        Vk_Error::None)
        return e;
    for (uint32_t layer = 0; layer < 2; ++layer)
        if ((e = shadow_view_of_layer(d, s.depth, layer, s.depth_layer_views[layer])) != Vk_Error::None) return e;
    if ((e = shadow_view_of_layer(d, s.colour, 0, s.colour_layer_view)) != Vk_Error::None) return e;
    s.width = mw;
    s.height = mh;
    s.scale = scale;
    return Vk_Error::None;
}

// The slot's images for a frame of w x h, kept when they fit, remade (at
// scale 1 when twice the frame cannot be had) otherwise; false without a
// mask.
bool slot_ready(Outline_Pass& p, Outline_Slot& s, const Device& d, uint32_t w, uint32_t h) {
    const uint64_t budget = p.allocator->vram_budget;
    const uint32_t scale = outline_mask_scale(w, h, d.properties.limits.maxImageDimension2D, budget);
    if (scale == 0) {
        outline_slot_release(p, s);
        return false;
    }
    // A mask at scale 1 is kept even when 2 is allowed, so a slot that had to fall back does not
    // try the large images again on each frame; a mask at 2 is remade once only 1 is allowed. The
    // test for scale >= 1 is needed because an empty slot has width 0, which equals w * 0.
    if (s.depth.image && s.device == &d && s.width == w * s.scale && s.height == h * s.scale &&
        s.scale >= 1 && s.scale <= scale)
        return true;
    outline_slot_release(p, s);
    for (uint32_t k = scale; k >= 1; --k) {
        if (slot_images(p, s, d, w, h, k) == Vk_Error::None) return true;
        outline_slot_release(p, s);
    }
    return false;
}

void write_set(Outline_Pass& p, Outline_Slot& s, VkBuffer pixels) {
    const uint64_t releases = gpu_release_count();
    // Equal handles are not enough: after a release, a new buffer or view may get the value of an
    // old one, so the set is written again whenever the release count has moved.
    if (s.written_buffer == pixels && s.written_view == s.depth.view && s.written_releases == releases) return;
    write_image_and_buffer(*p.device, s.set, {p.sampler, s.depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
                           pixels);
    s.written_buffer = pixels;
    s.written_view = s.depth.view;
    s.written_releases = releases;
}

}  // namespace

bool outline_wanted(const uint32_t (&ranges)[8]) {
    for (const uint32_t word : ranges)
        if (outline_range_of(word).count != 0) return true;
    return false;
}

// With first batches {0, 2, 5} and 7 batches, a range of 1 object from object 1 gives {2, 5}; a
// range of 2 gives {2, 7}, because no further object marks the end. Overlapping ranges give
// overlapping spans.
std::vector<std::array<uint32_t, 2>> outline_batch_spans(const uint32_t (&ranges)[8], uint32_t group,
                                                         std::span<const uint32_t> first_batch, uint32_t batch_count) {
    std::vector<std::array<uint32_t, 2>> spans;
    const uint64_t objects = first_batch.size();
    for (const uint32_t word : ranges) {
        const Outline_Range r = outline_range_of(word);
        if (r.count == 0 || r.group != group || r.first >= objects) continue;
        const uint64_t end_object = std::min<uint64_t>(uint64_t(r.first) + r.count, objects);
        // Clamped because outline_prepare indexes the batches with these numbers. An object
        // without batches gives begin == end and is dropped.
        const uint32_t begin = std::min(first_batch[r.first], batch_count);
        const uint32_t end = end_object < objects ? std::min(first_batch[end_object], batch_count) : batch_count;
        if (begin < end) spans.push_back({begin, end});
    }
    return spans;
}

// A mask texel costs 2 * 4 bytes of depth and 4 of colour, hence the 12. A 1920 x 1080 frame at
// scale 2 needs 3840 * 2160 * 12 = 99532800 bytes. The product is 64-bit from its first factor on.
uint64_t outline_mask_bytes(uint32_t width, uint32_t height, uint32_t scale) {
    return uint64_t(width) * scale * uint64_t(height) * scale * 12u;
}

// A 2560 x 1440 frame under a side limit of 4096 gets scale 1, since 5120 is too wide.
uint32_t outline_mask_scale(uint32_t width, uint32_t height, uint32_t max_image_side, uint64_t budget_bytes) {
    if (width == 0 || height == 0) return 0;
    for (uint32_t scale = 2; scale >= 1; --scale) {
        const bool fits_side = uint64_t(width) * scale <= max_image_side && uint64_t(height) * scale <= max_image_side;
        const bool fits_budget = budget_bytes == 0 || outline_mask_bytes(width, height, scale) <= budget_bytes;
        if (fits_side && fits_budget) return scale;
    }
    return 0;
}

Vk_Error outline_create(const Device& d, Gpu_Allocator& a, Outline_Pass& out) {
    // This overwrites without destroying, so `out` must not hold live objects. The device and
    // allocator are set before anything is made because outline_destroy needs them to undo a
    // partial build.
    out = Outline_Pass{};
    out.device = &d;
    out.allocator = &a;
    auto fail = [&](Vk_Error e) {
        outline_destroy(out);
        return e;
    };
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    Vk_Error e = create_compute_layout(d, bindings, outline_push_bytes, out.set_layout, out.layout);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, Sampler_Desc{}, out.sampler)) != Vk_Error::None) return fail(e);
    if ((e = create_descriptor_pool(d, bindings, 4, false, out.pool)) != Vk_Error::None) return fail(e);
    VkDescriptorSet sets[4] = {};
    if ((e = allocate_sets(d, out.pool, out.set_layout, sets)) != Vk_Error::None) return fail(e);
    for (uint32_t i = 0; i < 4; ++i) out.slots[i].set = sets[i];
    if ((e = create_compute_pipeline(d, "outline.comp", out.layout, d.pipeline_cache, out.pipeline)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// The descriptor set stays, as it belongs to the pass's pool. Clearing the written_ fields makes
// the next write_set write it again for the new view.
void outline_slot_release(Outline_Pass& p, Outline_Slot& s) {
    if (p.device) {
        const VkDevice d = p.device->device;
        for (VkImageView& v : s.depth_layer_views) {
            if (v) vk.vkDestroyImageView(d, v, nullptr);
            v = VK_NULL_HANDLE;
        }
        if (s.colour_layer_view) vk.vkDestroyImageView(d, s.colour_layer_view, nullptr);
        s.colour_layer_view = VK_NULL_HANDLE;
    }
    if (p.allocator) {
        gpu_image_destroy(*p.allocator, s.depth);
        gpu_image_destroy(*p.allocator, s.colour);
    }
    s.device = nullptr;
    s.width = s.height = s.scale = 0;
    s.written_buffer = VK_NULL_HANDLE;
    s.written_view = VK_NULL_HANDLE;
    s.written_releases = 0;
}

void outline_destroy(Outline_Pass& p) {
    for (Outline_Slot& s : p.slots) outline_slot_release(p, s);
    if (const Device* d = p.device) {
        if (p.pipeline) vk.vkDestroyPipeline(d->device, p.pipeline, nullptr);
        if (p.pool) vk.vkDestroyDescriptorPool(d->device, p.pool, nullptr);
        if (p.sampler) vk.vkDestroySampler(d->device, p.sampler, nullptr);
        if (p.layout) vk.vkDestroyPipelineLayout(d->device, p.layout, nullptr);
        if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d->device, p.set_layout, nullptr);
    }
    // The reset below would clear this mark, and a pass marked as failed has to stay so.
    const bool failed = p.failed;
    p = Outline_Pass{};
    p.failed = failed;
}

Selection_Outline_Push outline_prepare(VkCommandBuffer cb, Outline_Pass& p, const Forward_Pass& f, const Request_View& request,
                             uint32_t slot_index, VkBuffer pixels, uint32_t width, uint32_t height) {
    Selection_Outline_Push push;
    const uint32_t (&ranges)[8] = request.header.settings.outline_ranges;
    if (!p.pipeline || !pixels || slot_index > 3 || width == 0 || height == 0 || !outline_wanted(ranges)) return push;
    const Forward_Scene& scene = f.scene;
    // The ranges number the objects of the request's scene, so the uploaded batches must belong to
    // that scene.
    if (!f.shadow.shadow_pipeline || !scene_resident(f, request.header.scene_id)) return push;
    Outline_Slot& s = p.slots[slot_index];
    if (!slot_ready(p, s, *p.device, width, height)) return push;
    write_set(p, s, pixels);

    image_transition(cb, s.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    image_transition(cb, s.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const Mat4 view_projection = view_projection_of(request);
    // A layer is cleared even when its group has no batches, because the shader's view covers both
    // layers and would otherwise show older depth.
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const VkRenderingAttachmentInfo colour =
            colour_attachment(s.colour_layer_view, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE);
        const VkRenderingAttachmentInfo depth =
            depth_attachment(s.depth_layer_views[layer], VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
        begin_rendering(cb, s.width, s.height, {&colour, 1}, &depth);
        const auto spans = outline_batch_spans(ranges, layer, scene.first_batch, uint32_t(scene.batches.size()));
        bool drawn = false;
        if (!spans.empty()) {
            // Row 0 at the top, as the forward pass draws.
            const VkViewport viewport{0.0f, float(s.height), float(s.width), -float(s.height), 0.0f, 1.0f};
            const VkRect2D scissor{{0, 0}, {s.width, s.height}};
            vk.vkCmdSetViewport(cb, 0, 1, &viewport);
            vk.vkCmdSetScissor(cb, 0, 1, &scissor);
            vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.shadow.shadow_pipeline);
            const VkBuffer buffers[2] = {scene.position_buffer.buffer, scene.attribute_buffer.buffer};
            const VkDeviceSize offsets[2] = {0, 0};
            vk.vkCmdBindVertexBuffers(cb, 0, 2, buffers, offsets);
            vk.vkCmdBindIndexBuffer(cb, scene.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
            // The shadow pipeline is given the frame's own camera matrix here, so that the mask
            // lines up with the picture.
            Shadow_Push sp;
            std::copy(std::begin(view_projection.m), std::end(view_projection.m), sp.view_projection);
            for (const auto& span : spans)
                for (uint32_t i = span[0]; i < span[1]; ++i) {
                    const Draw_Batch& b = scene.batches[i];
                    if (b.material >= scene.material_sets.size() || b.index_count == 0) continue;
                    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.shadow.layout, 0, 1,
                                               &scene.material_sets[b.material], 0, nullptr);
                    sp.material_index = float(b.material);
                    vk.vkCmdPushConstants(cb, f.shadow.layout, push_stages, 0, sizeof sp, &sp);
                    vk.vkCmdDrawIndexed(cb, b.index_count, 1, b.first_index, 0, 0);
                    // Set by a recorded draw, not by covered pixels, so an object out of view
                    // still counts.
                    drawn = true;
                }
        }
        vk.vkCmdEndRendering(cb);
        if (drawn) push.drawn_layers |= 1u << layer;
    }
    // Done before the early return, so the image ends in the layout named by the slot's descriptor
    // whether or not anything was drawn.
    image_transition(cb, s.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    if (push.drawn_layers == 0) return push;
    // Width, height and band are in frame pixels and the scale converts them to mask texels: at
    // scale 2 the band of 3 spans 6.
    push.width = width;
    push.height = height;
    push.scale = s.scale;
    push.band = outline_width;
    return push;
}

void outline_record(VkCommandBuffer cb, Outline_Pass& p, uint32_t slot_index, const Selection_Outline_Push& push) {
    // When no layer was drawn, outline_prepare may have returned before it wrote the slot's set,
    // so the set must not be used.
    if (!p.pipeline || slot_index > 3 || push.drawn_layers == 0 || push.width == 0 || push.height == 0) return;
    Outline_Slot& s = p.slots[slot_index];
    record_pixel_paint(cb, p.pipeline, p.layout, s.set, &push, sizeof push, push.width, push.height);
}

}  // namespace tarnwick::render
