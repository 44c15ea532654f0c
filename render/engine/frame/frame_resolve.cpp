#include "engine/frame/frame_resolve.h"

#include <cstring>

#include "frame_data/frame_switches.h"
#include "gpu/log_stream.h"
#include "gpu/present.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"
#include "passes/outline/outline.h"
#include "passes/projector_picture/projector_picture.h"
#include "passes/shadow/shadow_pass.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::render {

namespace {

bool any_effect(const Post_Effects& e) {
    return e.outline || e.depth_of_field || e.volumetric || e.bloom || e.posterize;
}

// What the volumetric light reads this frame; its pass is made by the
// first frame that asks for it (a pass that cannot be made is remembered,
// logged once, and its frames go without the light).
Volumetric_Inputs volumetric_inputs(Render_Target& t, Render_Context& c, const Request_View& request) {
    Volumetric_Inputs in;
    Volumetric_Pass& pass = t.frame.volumetric;
    if (!volumetric_settings(request.header.settings).enabled) return in;
    if (!pass.device && !pass.failed && volumetric_create(*t.device, pass) != Vk_Error::None) {
        pass = Volumetric_Pass{};
        pass.failed = true;
        log_stream_fmt(log_warn, "volumetric light: its pass cannot be made; frames go without it");
    }
    if (!pass.device) return in;
    in.pass = &pass;
    in.frame_constants = t.forward.frame_constants.buffer;
    in.cascades = shadow_binding_views(t.forward.shadow, t.forward.shadows.atlas, t.forward.defaults)[0];
    in.extent = scene_extent(t.forward.scene.draw_bounds);
    in.slot = context_slot(t, c);
    in.context = &c;
    return in;
}

// The post slot of this frame when the request asks for an effect, made
// ready before the command buffer opens; null without one. A pass that
// cannot be made leaves the effects out of the frame (logged once) rather
// than failing it.
Vk_Error post_slot_for(Render_Target& t, Render_Context& c, const Request_View& request, Post_Slot*& slot,
                       Volumetric_Inputs& volumetric) {
    slot = nullptr;
    volumetric = Volumetric_Inputs{};
    if (!post_wanted(request)) return Vk_Error::None;
    // Data views show values, which a glow or a blur would falsify.
    if (display_mode_is_data(effective_display_mode(request, options_of(c.device)))) return Vk_Error::None;
    volumetric = volumetric_inputs(t, c, request);
    const bool volumetric_ready = volumetric_runs(&volumetric, volumetric_settings(request.header.settings));
    if (!any_effect(post_effects_of(request, freestyle_wanted(request.header.settings), volumetric_ready)))
        return Vk_Error::None;
    Post_Pass& pass = t.frame.post;
    static bool logged = false;
    Vk_Error e = pass.device ? Vk_Error::None : post_create(*t.device, pass, t.allocator);
    if (e == Vk_Error::None) e = post_pipelines_take(pass);
    if (e != Vk_Error::None) {
        if (!logged) log_stream_fmt(log_warn, "post effects: the post pass cannot be made ({}); frames go without them",
                                    int(e));
        logged = true;
        post_destroy(pass);
        return Vk_Error::None;
    }
    return post_prepare_slot(pass, c, request, c.depth, slot, volumetric_ready);
}

// Records the accumulated images into the slot and the chain over them;
// the image the destination is filled from (the accumulation image itself
// without a slot).
Gpu_Image& post_source(VkCommandBuffer cb, Render_Target& t, Render_Context& c, const Request_View& request,
                       Post_Slot* slot, const Volumetric_Inputs& volumetric) {
    if (!slot) return c.accumulator_a.image;
    downsample_blit(cb, c.accumulator_a.image, slot->images[0]);
    image_transition(cb, slot->images[0], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    return post_record_chain(cb, t.frame.post, *slot, request, c.output_width, c.output_height, &volumetric, &c.depth);
}

}  // namespace

void downsample_blit(VkCommandBuffer cb, Gpu_Image& source, Gpu_Image& destination) {
    image_transition(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_BLIT_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    image_transition(cb, destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_BLIT_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkImageBlit region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[1] = {int32_t(source.width), int32_t(source.height), 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstOffsets[1] = {int32_t(destination.width), int32_t(destination.height), 1};
    const bool same = source.width == destination.width && source.height == destination.height;
    vk.vkCmdBlitImage(cb, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, same ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
}

Vk_Error resolve_to_host(Render_Target& t, Render_Context& c, const Request_View& request,
                         std::span<float> destination) {
    Gpu_Allocator& a = *c.allocator;
    const uint32_t w = c.output_width, h = c.output_height;
    const uint64_t bytes = uint64_t(w) * h * 16;
    if (uint64_t(destination.size()) * 4 < bytes) return Vk_Error::Bad_Format;
    Post_Slot* slot = nullptr;
    Volumetric_Inputs volumetric;
    if (const Vk_Error e = post_slot_for(t, c, request, slot, volumetric); e != Vk_Error::None) return e;
    Gpu_Image image;
    Vk_Error e = alloc_image_ms(a, image, w, h, 1, VK_FORMAT_R32G32B32A32_SFLOAT,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1);
    if (e != Vk_Error::None) return e;
    Gpu_Buffer buffer;
    if ((e = alloc_buffer(a, buffer, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false)) != Vk_Error::None) {
        gpu_image_destroy(a, image);
        return e;
    }
    e = begin_one_shot(c);
    if (e == Vk_Error::None) {
        const VkCommandBuffer cb = c.command_buffer;
        downsample_blit(cb, post_source(cb, t, c, request, slot, volumetric), image);
        image_transition(cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                         VK_ACCESS_2_TRANSFER_READ_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vk.vkCmdCopyImageToBuffer(cb, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer.buffer, 1, &region);
        VkBufferMemoryBarrier2 host{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER_2};
        host.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
        host.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
        host.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
        host.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
        host.srcQueueFamilyIndex = host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        host.buffer = buffer.buffer;
        host.size = VK_WHOLE_SIZE;
        VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dep.bufferMemoryBarrierCount = 1;
        dep.pBufferMemoryBarriers = &host;
        vk.vkCmdPipelineBarrier2(cb, &dep);
        e = submit_and_wait(c);
    }
    if (e == Vk_Error::None) {
        if (buffer.allocation.mapped) {
            // Readback memory need not be coherent: make the copy visible first.
            allocation_invalidate(a, buffer.allocation);
            std::memcpy(destination.data(), buffer.allocation.mapped, size_t(bytes));
        } else {
            e = Vk_Error::Out_Of_Device_Memory;
        }
    }
    gpu_buffer_destroy(a, buffer);
    gpu_image_destroy(a, image);
    return e;
}

Vk_Error resolve_bgra(Render_Target& t, Render_Context& c, const Request_View& request,
                      std::span<uint8_t> destination) {
    if (uint64_t(destination.size()) != uint64_t(c.output_width) * c.output_height * 4) return Vk_Error::Bad_Format;
    Tonemap_Pass& pass = t.frame.tonemap;
    if (!pass.device) {
        const Vk_Error e = tonemap_create(*t.device, pass, t.allocator);
        if (e != Vk_Error::None) return e;
    }
    Tonemap_Stage* stage = nullptr;
    Vk_Error e = tonemap_ensure_stage(pass, c, stage);
    if (e != Vk_Error::None) return e;
    if (!stage) return Vk_Error::Out_Of_Device_Memory;
    const Forward_Pass& f = t.forward;
    const auto light = projector_light_of(request, f.light_list.lights());
    // The projector's pass is made by the first frame that paints a beam.
    if (light && !f.projector.pipeline &&
        (e = projector_picture_create(*t.device, t.forward.projector)) != Vk_Error::None)
        return e;
    // The outline's pass is made by the first frame with outline ranges; a
    // device that cannot make it draws its frames without outlines.
    Outline_Pass& outline = t.frame.outline;
    if (outline_wanted(request.header.settings.outline_ranges) && !outline.device && !outline.failed &&
        outline_create(*t.device, t.allocator, outline) != Vk_Error::None) {
        outline.failed = true;
        log_stream_fmt(log_warn, "selection outline: the outline pass cannot be made; frames go without it");
    }
    Post_Slot* slot = nullptr;
    Volumetric_Inputs volumetric;
    if ((e = post_slot_for(t, c, request, slot, volumetric)) != Vk_Error::None) return e;
    if ((e = begin_one_shot(c)) != Vk_Error::None) return e;
    const VkCommandBuffer cb = c.command_buffer;
    // The accumulated frame (or the post chain's last picture) is tone-mapped
    // where it lies when it has the stage's form, else copied into the
    // stage's image first. The set is written every frame: this context's
    // earlier submissions have all finished.
    Gpu_Image& source = post_source(cb, t, c, request, slot, volumetric);
    Gpu_Image* mapped = &source;
    if (!tonemap_reads_in_place(source, *stage)) {
        downsample_blit(cb, source, stage->image);
        mapped = &stage->image;
    }
    image_transition(cb, *mapped, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    tonemap_stage_write_set(pass, *stage, mapped->view);
    // The outline's mask, then the outline and the projector's beam
    // painted over the tone-mapped pixels.
    const Selection_Outline_Push outline_push = outline_prepare(cb, outline, f, request, c.index & 3u,
                                                      stage->device_pixels.buffer, stage->width, stage->height);
    const Tonemap_Params params = tonemap_params(request, stage->width, stage->height, options_of(c.device));
    tonemap_dispatch(cb, pass, *stage, params);
    outline_record(cb, outline, c.index & 3u, outline_push);
    if (light) {
        const VkImageView patterns =
            f.light_patterns.image.view ? f.light_patterns.image.view : f.defaults.black_array.view;
        projector_picture_record(cb, t.forward.projector, c.index & 3u, stage->device_pixels.buffer, patterns,
                                 projector_push_of(request, *light, stage->width, stage->height));
    }
    // Presentation into the request's window, only a window of the client's
    // process; one that cannot be presented into sets Degraded_Present and
    // the pixels still go back.
    const wire::RenderSettings& settings = request.header.settings;
    const uint64_t window = (uint64_t(settings.present_window_hi) << 32) | settings.present_window_lo;
    bool presenting = false;
    if (window != 0) {
        Present_Target& present = t.frame.present;
        presenting = present_window_allowed(window) &&
                     present_ensure(*t.device, present, window, stage->width, stage->height) &&
                     present_acquire(*t.device, present, fence_wait_limit_ns);
        if (presenting) {
            memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
            present_record(cb, present, stage->device_pixels.buffer);
        }
        else
            c.fallback_flags |= wire::Degraded_Present;
    }
    tonemap_copy_to_host(cb, *stage, params);
    if ((e = submit_and_wait(c)) != Vk_Error::None) return e;
    if (presenting && !present_queue(*t.device, t.frame.present)) c.fallback_flags |= wire::Degraded_Present;
    return stage_read_back(pass, *stage, destination);
}

}  // namespace tarnwick::render
